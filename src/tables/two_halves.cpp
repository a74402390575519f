/*
 * Runs the two halves in turn or on two threads, carrying the helper's exception over to the
 * caller.
 */
#include "tables/two_halves.h"

#include <exception>
#include <system_error>
#include <thread>

namespace ankieta {

void RunBothHalves(bool parallel, const std::function<void(int half)>& work) {
  if (!parallel || std::thread::hardware_concurrency() < 2) {
    work(0);
    work(1);
    return;
  }
  std::exception_ptr failure;
  {
    // Leaving this block joins the helper, so failure is read only after work(1) has ended, even
    // when work(0) throws.
    std::jthread helper;
    try {
      helper = std::jthread([&] {
        try {
          work(1);
        } catch (...) {
          failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      work(1);  // no second thread to be had: both halves here
    }
    work(0);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ankieta
