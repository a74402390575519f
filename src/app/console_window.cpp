#include "app/console_window.h"

#include <exception>

namespace ankieta {

bool WindowClosesWithProgram(const ConsoleFacts& facts) {
  // A shell, a script's interpreter or a scheduler's runner shares the
  // console with the program and keeps it open after the program ends; so
  // does whoever redirected input or output, and reads what it takes.
  return facts.processes == 1 && facts.input_is_console &&
         facts.output_is_console && facts.visible;
}

void KeepOwnWindowOpen(const Env& env, int exit_code) {
  if (!WindowClosesWithProgram(env.ConsoleWindow())) return;
  try {
    env.WriteConsoleLine(kCloseWindowLine);
  } catch (const std::exception&) {
    // No one could read the line: waiting would only hang.
    return;
  }
  env.WaitForEnter(exit_code);
}

}  // namespace ankieta
