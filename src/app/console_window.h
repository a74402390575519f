#ifndef ANKIETA_APP_CONSOLE_WINDOW_H_
#define ANKIETA_APP_CONSOLE_WINDOW_H_

// The end of a run in a console window of its own. Started by a double
// click, the program gets a new window that closes as soon as it ends, so
// the summary or the failure line would go unread; there it asks for Enter
// before it ends. Started from a shell, a script or a scheduler, or with
// its input or output redirected, it ends as it always does.

#include <string_view>

#include "platform/platform.h"

namespace ankieta {

// The last line in a window of the program's own.
inline constexpr std::string_view kCloseWindowLine =
    "Naciśnij Enter, aby zamknąć okno.";

// True when the console window is the program's own and would close with
// it: the program is the only process on a visible console, and both its
// standard input and its standard output are that console.
bool WindowClosesWithProgram(const ConsoleFacts& facts);

// When WindowClosesWithProgram holds for the Env's console, writes
// kCloseWindowLine as a console line and waits for Enter (exit_code is kept
// should the window be closed instead). Otherwise does nothing. Never
// raises: a console that cannot be written to is not waited on.
void KeepOwnWindowOpen(const Env& env, int exit_code);

}  // namespace ankieta

#endif  // ANKIETA_APP_CONSOLE_WINDOW_H_
