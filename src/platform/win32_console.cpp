// Windows: the console. A console shows its own output code page; a file or
// a pipe gets the ANSI code page, in which the office's other tools read
// text. A program started by a double click gets a console window of its
// own, which closes when the program ends; the facts that tell it apart
// come from here, and so does the wait for Enter that keeps it open.

#include <atomic>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/win32_env.h"

namespace ankieta::win32 {

namespace {

// The exit code of the run whose window waits for Enter. A control
// handler takes no context of its own, so the one handler reads it here.
std::atomic<UINT> exit_code_on_close{0};

// Closing the window, Ctrl+C and Ctrl+Break during the wait end the
// process with the run's own exit code instead of the system's code for an
// interrupted program.
BOOL WINAPI EndWithRunsExitCode(DWORD /*event*/) {
  ExitProcess(exit_code_on_close.load());
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode) != 0;
}

// A service, or a task run while no one is logged on, has a window station
// of its own that no one sees; a window there would wait for ever.
bool OnVisibleWindowStation() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  const HWINSTA station = GetProcessWindowStation();
  return station != nullptr &&
         GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags,
                                   &needed) != 0 &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

void WriteConsoleLine(std::string_view text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    throw StreamWriteError(
        ErrorText(output == nullptr ? ERROR_INVALID_HANDLE : GetLastError()));
  }
  DWORD mode = 0;
  UINT code_page = CP_ACP;
  if (GetConsoleMode(output, &mode)) {
    code_page = GetConsoleOutputCP();
    if (code_page == 0) code_page = CP_ACP;
  }
  std::string bytes = Encode(code_page, Widen(text));
  bytes += "\r\n";
  const DWORD code = WriteAll(output, bytes);
  if (code != 0) throw StreamWriteError(ErrorText(code));
}

ConsoleFacts ConsoleWindow() {
  ConsoleFacts facts;
  // The count of processes is returned even when the list does not fit.
  DWORD ids[4];
  facts.processes = GetConsoleProcessList(ids, 4);
  facts.input_is_console = IsConsole(GetStdHandle(STD_INPUT_HANDLE));
  facts.output_is_console = IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
  facts.visible = OnVisibleWindowStation();
  return facts;
}

void WaitForEnter(int exit_code) {
  exit_code_on_close.store(static_cast<UINT>(exit_code));
  SetConsoleCtrlHandler(EndWithRunsExitCode, TRUE);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Keys pressed while the program worked (an impatient Enter) must not
  // close the window before its lines are read.
  FlushConsoleInputBuffer(input);
  wchar_t buffer[256];
  DWORD count = 0;
  while (ReadConsoleW(input, buffer, 256, &count, nullptr) && count > 0) {
    // A line-mode read ends with CR LF; a console switched to raw keys
    // gives CR alone.
    if (std::wmemchr(buffer, L'\r', count) != nullptr ||
        std::wmemchr(buffer, L'\n', count) != nullptr) {
      return;
    }
  }
}

}  // namespace ankieta::win32
