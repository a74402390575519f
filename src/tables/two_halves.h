#ifndef ANKIETA_TABLES_TWO_HALVES_H_
#define ANKIETA_TABLES_TWO_HALVES_H_

// The run's big steps split their work in two halves, one per processor
// core of an office computer.

#include <cstddef>
#include <functional>

namespace ankieta {

// Below this many items a second thread costs more than it saves.
inline constexpr std::size_t kTwoThreadsThreshold = 20000;

// Runs work(0) and work(1), the second on a helper thread when parallel is
// set and the machine has a second core (and a thread can be had). Each
// call must touch only its own half of whatever both share. A failure of
// either is raised once both have ended; the first half's wins.
void RunBothHalves(bool parallel, const std::function<void(int half)>& work);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_TWO_HALVES_H_
