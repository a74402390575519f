// Linux: the console. The summary and the failure line go to standard
// output: a terminal gets the locale's character set, redirected output the
// legacy code page, as a Windows console program's would. A terminal
// belongs to the shell that started the program and stays open after it, so
// there is no console window of the program's own to keep open.

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/posix_env.h"

namespace ankieta::posix {

namespace {

bool IsUtf8Codeset(std::string_view codeset) {
  std::string folded;
  for (char c : codeset) {
    if (c != '-' && c != '_') {
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return folded == "utf8";
}

// The character set of the terminal, as the C library's locale names it.
std::string TerminalCodeset() {
  const locale_t user =
      newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user != static_cast<locale_t>(nullptr)) {
    std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    return codeset;
  }
  // The locale is not installed: its name may still say the character set
  // ("pl_PL.UTF-8"); a name without one leaves the C library's default.
  const std::string name = LocaleNameFor("LC_CTYPE");
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    return name.substr(dot + 1, name.find('@', dot) - dot - 1);
  }
  return "ANSI_X3.4-1968";
}

}  // namespace

void WriteConsoleLine(std::string_view text) {
  std::string line;
  if (::isatty(STDOUT_FILENO)) {
    static const std::string codeset = TerminalCodeset();
    line = IsUtf8Codeset(codeset) ? std::string(text)
                                  : EncodeForCodeset(text, codeset);
  } else {
    line = EncodeSingleByte(text, LegacyCodePage());
  }
  line += "\r\n";
  if (std::optional<int> failure = WriteAll(STDOUT_FILENO, line)) {
    throw StreamWriteError(*failure == 0 ? std::string() : OsText(*failure));
  }
}

void WaitForEnter() {
  char c = 0;
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, &c, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || c == '\n') return;
  }
}

}  // namespace ankieta::posix
