// Linux: the thread lock and condition are the standard library's.

#include <condition_variable>
#include <new>

#include "platform/thread_sync.h"

namespace ankieta {

namespace {

std::mutex& MutexOf(unsigned char* state) {
  return *std::launder(reinterpret_cast<std::mutex*>(state));
}
std::condition_variable& ConditionOf(unsigned char* state) {
  return *std::launder(reinterpret_cast<std::condition_variable*>(state));
}

}  // namespace

ThreadLock::ThreadLock() {
  static_assert(sizeof(std::mutex) <= sizeof(state_));
  new (state_) std::mutex;
}
ThreadLock::~ThreadLock() { MutexOf(state_).~mutex(); }
void ThreadLock::lock() { MutexOf(state_).lock(); }
void ThreadLock::unlock() { MutexOf(state_).unlock(); }

ThreadCondition::ThreadCondition() {
  static_assert(sizeof(std::condition_variable) <= sizeof(state_));
  new (state_) std::condition_variable;
}
ThreadCondition::~ThreadCondition() {
  ConditionOf(state_).~condition_variable();
}

void ThreadCondition::wait(std::unique_lock<ThreadLock>& lock) {
  // The caller's hold on the lock is lent to the standard wait, and taken
  // back with the lock held again.
  std::unique_lock<std::mutex> held(MutexOf(lock.mutex()->state_),
                                    std::adopt_lock);
  ConditionOf(state_).wait(held);
  held.release();
}
void ThreadCondition::notify_one() { ConditionOf(state_).notify_one(); }
void ThreadCondition::notify_all() { ConditionOf(state_).notify_all(); }

}  // namespace ankieta
