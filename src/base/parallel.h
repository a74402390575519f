#ifndef ANKIETA_BASE_PARALLEL_H_
#define ANKIETA_BASE_PARALLEL_H_

// The run's one way of working on two threads: a big step splits its work
// in two halves, one per processor core of an office computer, and runs
// them at once. Every threaded step of the run goes through RunBothHalves,
// so that there is one place that starts a thread for work and one fallback
// when it cannot. (The one other thread, the Linux output writer's helper,
// does no work: it waits on the disk; see posix_direct_writer.cpp.)

#include <cstddef>
#include <functional>

namespace ankieta {

// Below this many items a second thread costs more than it saves.
inline constexpr std::size_t kTwoThreadsThreshold = 20000;

// Runs work(0) and work(1), the second on a helper thread when parallel is
// set and the machine has a second core. Where no thread can be had, or
// one would not pay, both run here, work(0) first. Each call must touch
// only its own part of whatever both share (parts may also be handed out as
// the work goes, through an atomic count). A failure of either is raised
// once both have ended; the first half's wins.
void RunBothHalves(bool parallel, const std::function<void(int half)>& work);

// One half of count items, [begin, end): the first count / 2 are half 0's.
struct HalfRange {
  std::size_t begin;
  std::size_t end;
};
inline HalfRange HalfOf(std::size_t count, int half) {
  const std::size_t middle = count / 2;
  return half == 0 ? HalfRange{0, middle} : HalfRange{middle, count};
}

}  // namespace ankieta

#endif  // ANKIETA_BASE_PARALLEL_H_
