#ifndef ANKIETA_PLATFORM_WIN32_ENV_H_
#define ANKIETA_PLATFORM_WIN32_ENV_H_

// What the files of the Windows Env give each other, one concern per file.
// Windows builds only, and the only header that brings in <windows.h>: the
// rest of the program reaches all of it through Env.
//
// Windows speaks UTF-16 and the core speaks UTF-8: every text crosses here,
// through the W functions only, so that Polish file names and messages
// survive whatever the ANSI code page is.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace ankieta::win32 {

// ---- Text at the seam (win32_text.cpp) --------------------------------------

// A text's length as the W functions take it; raises Error for a text
// longer than they can take.
int CheckedLength(std::size_t size);

// Text in a code page (CP_UTF8 for the core's own text, CP_ACP for the
// ANSI code page) to UTF-16; ill-formed bytes become U+FFFD.
std::wstring Decode(UINT code_page, std::string_view text);
// The same into wide, whose memory is used again.
void DecodeInto(UINT code_page, std::string_view text, std::wstring& wide);
inline std::wstring Widen(std::string_view utf8) {
  return Decode(CP_UTF8, utf8);
}

// UTF-16 in a code page. Characters the code page lacks become its default
// character ('?'), never a look-alike, which is what the users see on the
// console for a letter their code page cannot show.
std::string Encode(UINT code_page, std::wstring_view text);
inline std::string Narrow(std::wstring_view text) {
  return Encode(CP_UTF8, text);
}

// The system's description of an error code, in the user's language, as
// FormatMessageW gives it minus its closing line break.
std::string ErrorText(DWORD code);

// The ANSI code page as a table; nullopt when it is UTF-8.
std::optional<SingleByteCodePage> LegacyCodePage();

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Owns a handle; INVALID_HANDLE_VALUE becomes no handle.
inline UniqueHandle Own(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Writes all bytes or returns the failing call's error code (0 on success).
DWORD WriteAll(HANDLE handle, std::string_view bytes);

// ---- Process (win32_env.cpp) ------------------------------------------------

// The arguments of a command line as CommandLineToArgvW splits it, in
// UTF-8, without the program name and with empty arguments dropped;
// std::nullopt when the system's parser fails.
std::optional<std::vector<std::string>> ArgumentsOf(
    std::wstring_view command_line);

// ---- Files (win32_files.cpp) ------------------------------------------------

std::wstring FullPath(const std::wstring& path);

// The form of a path that the system's file calls take at any length: a
// path whose full form (FullPath) is MAX_PATH characters or longer, which
// the calls would refuse as it is wherever long paths are not enabled
// system-wide, is that full form behind the prefix "\\?\" (a share's
// "\\server\share\..." as "\\?\UNC\server\share\..."). A shorter path,
// one that already has the prefix "\\?\" or "\\.\", and one whose full
// form names neither a drive nor a share, are returned as they are. For
// the seam's own calls only: messages show the path as the user gave it,
// resolved.
std::wstring SystemPath(const std::wstring& path);

bool FileExists(const std::string& path);
std::unique_ptr<FileContents> ReadFile(const std::string& path);
std::unique_ptr<ReplacingFile> NewReplacingFile(const std::string& path);

// ---- Interrupts (win32_interrupts.cpp) --------------------------------------

// Makes Ctrl+C, Ctrl+Break, closing the console window, logging off and
// shutting down end the process at once with STATUS_CONTROL_C_EXIT, after
// any naming step under way. Called by PrepareProcess alone.
void EndRunOnConsoleControl();

// A step that creates a temporary file and marks it for deletion, or
// unmarks it and puts it in place, or removes it: the console handler waits
// until it is over, so that the process never ends while a temporary file
// is unmarked. Keep it to a few system calls.
class NamingStep {
 public:
  NamingStep();
  ~NamingStep();
  NamingStep(const NamingStep&) = delete;
  NamingStep& operator=(const NamingStep&) = delete;
};

// ---- Console (win32_console.cpp) --------------------------------------------

void WriteConsoleLine(std::string_view text);
ConsoleFacts ConsoleWindow();
void WaitForEnter(int exit_code);

// ---- Collation (win32_collation.cpp) ----------------------------------------

std::unique_ptr<Collator> NewCollator();

// ---- Time (win32_time_zone.cpp) ---------------------------------------------

const TimeZone& LocalZone();
std::int32_t Today();

}  // namespace ankieta::win32

#endif  // ANKIETA_PLATFORM_WIN32_ENV_H_
