// Linux: an interrupted run. Ctrl+C (SIGINT), a closed terminal (SIGHUP)
// and a request to stop (SIGTERM) end the run where it is; the temporary
// files it was writing must not stay behind in the office's folder.
//
// Most temporary files have no name until they are put in place, so the
// system discards them with the process, however it ends. A name exists
// only in a short naming step (linked and renamed over the target at once)
// or, where the file system has no unnamed files, from the file's creation
// to its commit; such names are on a list that the handler removes. The
// handler and the naming steps exclude each other, so that the handler
// never misses a name that is being made nor removes one that has just
// taken its target's place; once it has begun, no naming step starts again.

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/posix_env.h"

namespace ankieta::posix {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// A run writes two files at a time; the tests of the platform more.
constexpr int kListSlots = 16;

struct ListedPath {
  bool used;
  char path[PATH_MAX];
};

// The state a signal handler must reach; it can take no context of its own.
// Both are read and changed only by whoever holds naming_lock.
std::atomic_flag naming_lock = ATOMIC_FLAG_INIT;
ListedPath listed[kListSlots];

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kInterrupts) sigaddset(&set, signal);
  return set;
}

void TakeNamingLock() {
  while (naming_lock.test_and_set(std::memory_order_acquire)) {
    // Held by another thread for one or two system calls.
  }
}

// Removes the listed names, keeps the lock so that no new name is made,
// and lets the signal end the process as it would have without the handler,
// so that whoever started the run sees which signal ended it.
void RemoveNamesAndEnd(int signal) {
  TakeNamingLock();
  for (const ListedPath& entry : listed) {
    if (entry.used) ::unlink(entry.path);
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  // Blocked while the handler runs; delivered, to the default action, as it
  // returns.
  ::raise(signal);
}

}  // namespace

NamingStep::NamingStep() {
  const sigset_t interrupts = InterruptSet();
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &saved_mask_);
  TakeNamingLock();
}

NamingStep::~NamingStep() {
  naming_lock.clear(std::memory_order_release);
  ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

int NamingStep::List(const std::string& path) const {
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < kListSlots; ++slot) {
    if (listed[slot].used) continue;
    std::memcpy(listed[slot].path, path.c_str(), path.size() + 1);
    listed[slot].used = true;
    return slot;
  }
  return -1;
}

void NamingStep::Unlist(int slot) const {
  if (slot >= 0 && slot < kListSlots) listed[slot].used = false;
}

void RemoveTemporariesOnInterrupt() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveNamesAndEnd;
  // One interrupt at a time: a second one waits for the first to end the
  // process.
  action.sa_mask = InterruptSet();
  for (int signal : kInterrupts) {
    // A signal ignored by whoever started the program (nohup, a job in
    // the background of a script) stays ignored.
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) == 0 &&
        current.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace ankieta::posix
