#include "base/parallel.h"

#include <exception>
#include <system_error>
#include <thread>

namespace ankieta {

namespace {

// Runs one half, keeping its failure for later.
void RunHalf(const std::function<void(int half)>& work, int half,
             std::exception_ptr& failure) {
  try {
    work(half);
  } catch (...) {
    failure = std::current_exception();
  }
}

// Whether the machine has a second core, asked once: the system answers by
// reading a file, and a run splits work in halves dozens of times.
bool HasSecondCore() {
  static const bool second = std::thread::hardware_concurrency() >= 2;
  return second;
}

}  // namespace

void RunBothHalves(bool parallel, const std::function<void(int half)>& work) {
  std::exception_ptr failures[2];
  std::jthread helper;
  if (parallel && HasSecondCore()) {
    try {
      helper = std::jthread([&] { RunHalf(work, 1, failures[1]); });
    } catch (const std::system_error&) {
      // No second thread to be had: both halves run here.
    }
  }
  RunHalf(work, 0, failures[0]);
  if (helper.joinable()) {
    helper.join();
  } else {
    RunHalf(work, 1, failures[1]);
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ankieta
