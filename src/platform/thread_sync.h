#ifndef ANKIETA_PLATFORM_THREAD_SYNC_H_
#define ANKIETA_PLATFORM_THREAD_SYNC_H_

// ThreadLock and ThreadCondition: a mutex and a condition variable for the
// threads of the process, each the system's own fastest kind. They stand in
// for std::mutex and std::condition_variable (std::unique_lock and
// std::lock_guard take a ThreadLock), because the Windows build's standard
// library makes those of kernel objects, and there every contended lock and
// every wait is a trip into the kernel (under Wine, a round trip to its
// server), where the system's slim locks and condition variables stay in the
// process until a thread must sleep. On Linux they are the standard ones.

#include <cstddef>
#include <mutex>

namespace ankieta {

class ThreadLock {
 public:
  ThreadLock();
  ~ThreadLock();
  ThreadLock(const ThreadLock&) = delete;
  ThreadLock& operator=(const ThreadLock&) = delete;

  void lock();
  void unlock();

 private:
  friend class ThreadCondition;
  alignas(std::max_align_t) unsigned char state_[64];
};

class ThreadCondition {
 public:
  ThreadCondition();
  ~ThreadCondition();
  ThreadCondition(const ThreadCondition&) = delete;
  ThreadCondition& operator=(const ThreadCondition&) = delete;

  // Unlocks lock's ThreadLock, which the caller holds, sleeps until woken
  // (or, now and then, for nothing), and locks it again.
  void wait(std::unique_lock<ThreadLock>& lock);
  template <typename Predicate>
  void wait(std::unique_lock<ThreadLock>& lock, Predicate done) {
    while (!done()) wait(lock);
  }
  void notify_one();
  void notify_all();

 private:
  alignas(std::max_align_t) unsigned char state_[64];
};

}  // namespace ankieta

#endif  // ANKIETA_PLATFORM_THREAD_SYNC_H_
