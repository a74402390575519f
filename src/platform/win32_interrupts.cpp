// Windows: an interrupted run. Office staff press Ctrl+C or close the
// window when a run seems slow, and log off or shut down with it running;
// the temporary files it was writing must not stay behind in their folder.
//
// Every temporary file is marked for deletion from its creation until the
// moment it takes its target's place, so the system removes it when the
// process ends, however it ends (killed from the Task Manager included).
// The console handler ends the run at once, but never in the middle of a
// naming step, where a file is created and marked, or unmarked and put in
// place: it waits for the step, and no step starts after it.

#include "platform/win32_env.h"

namespace ankieta::win32 {

namespace {

// A control handler takes no context of its own.
SRWLOCK naming_lock = SRWLOCK_INIT;

// The process ends with the code Windows gives a console program ended by
// Ctrl+C, which scripts know as an interrupted run, whatever the event.
BOOL WINAPI EndInterruptedRun(DWORD /*event*/) {
  AcquireSRWLockExclusive(&naming_lock);
  // Ends every thread at once, wherever it is; the handles the system
  // then closes remove the marked files.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

NamingStep::NamingStep() { AcquireSRWLockExclusive(&naming_lock); }

NamingStep::~NamingStep() { ReleaseSRWLockExclusive(&naming_lock); }

void EndRunOnConsoleControl() {
  SetConsoleCtrlHandler(EndInterruptedRun, TRUE);
}

}  // namespace ankieta::win32
