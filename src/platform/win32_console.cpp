// Windows: the console. A console shows its own output code page; a file or
// a pipe gets the ANSI code page, in which the office's other tools read
// text.

#include <string>
#include <string_view>

#include "platform/win32_env.h"

namespace ankieta::win32 {

void WriteConsoleLine(std::string_view text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    throw StreamWriteError(ErrorText(
        output == nullptr ? ERROR_INVALID_HANDLE : GetLastError()));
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

}  // namespace ankieta::win32
