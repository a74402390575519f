// Windows: the thread lock is a slim reader/writer lock taken exclusively,
// the condition the system's condition variable over it. Neither needs
// freeing.

#include <windows.h>

#include <new>

#include "platform/thread_sync.h"

namespace ankieta {

namespace {

SRWLOCK* LockOf(unsigned char* state) {
  return std::launder(reinterpret_cast<SRWLOCK*>(state));
}
CONDITION_VARIABLE* ConditionOf(unsigned char* state) {
  return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(state));
}

}  // namespace

ThreadLock::ThreadLock() {
  static_assert(sizeof(SRWLOCK) <= sizeof(state_));
  ::InitializeSRWLock(new (state_) SRWLOCK);
}
ThreadLock::~ThreadLock() = default;
void ThreadLock::lock() { ::AcquireSRWLockExclusive(LockOf(state_)); }
void ThreadLock::unlock() { ::ReleaseSRWLockExclusive(LockOf(state_)); }

ThreadCondition::ThreadCondition() {
  static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(state_));
  ::InitializeConditionVariable(new (state_) CONDITION_VARIABLE);
}
ThreadCondition::~ThreadCondition() = default;

void ThreadCondition::wait(std::unique_lock<ThreadLock>& lock) {
  // With no time limit the wait ends only when woken (or spuriously).
  ::SleepConditionVariableSRW(ConditionOf(state_), LockOf(lock.mutex()->state_),
                              INFINITE, 0);
}
void ThreadCondition::notify_one() {
  ::WakeConditionVariable(ConditionOf(state_));
}
void ThreadCondition::notify_all() {
  ::WakeAllConditionVariable(ConditionOf(state_));
}

}  // namespace ankieta
