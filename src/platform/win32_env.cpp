// The Windows Env: the process's arguments and folder, and the platform's
// services gathered from the files beside this one (win32_text.cpp,
// win32_files.cpp, win32_console.cpp, win32_collation.cpp,
// win32_time_zone.cpp, win32_interrupts.cpp), one concern each, on the
// Win32 API alone.

#include "platform/win32_env.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ankieta {

namespace {

class WindowsEnv : public Env {
 public:
  std::vector<std::string> Arguments(int argc, char** argv) const override;
  std::string ProgramFolder() const override;

  std::string FullPath(const std::string& path) const override {
    return win32::Narrow(win32::FullPath(win32::Widen(path)));
  }
  bool FileExists(const std::string& path) const override {
    return win32::FileExists(path);
  }
  std::unique_ptr<FileContents> ReadFile(
      const std::string& path) const override {
    return win32::ReadFile(path);
  }
  std::unique_ptr<ReplacingFile> NewReplacingFile(
      const std::string& path) const override {
    return win32::NewReplacingFile(path);
  }

  std::optional<SingleByteCodePage> LegacyCodePage() const override {
    return win32::LegacyCodePage();
  }
  void WriteConsoleLine(std::string_view text) const override {
    win32::WriteConsoleLine(text);
  }
  ConsoleFacts ConsoleWindow() const override { return win32::ConsoleWindow(); }
  void WaitForEnter(int exit_code) const override {
    win32::WaitForEnter(exit_code);
  }

  std::unique_ptr<Collator> NewCollator() const override {
    return win32::NewCollator();
  }
  const TimeZone& LocalZone() const override { return win32::LocalZone(); }
  std::int32_t Today() const override { return win32::Today(); }
  unsigned ProcessorCount() const override {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) &&
        process != 0) {
      unsigned count = 0;
      for (; process != 0; process &= process - 1) ++count;
      return count;
    }
    return 1;
  }
};

// The C runtime's argv is in the ANSI code page and loses every character
// outside it, so the arguments come from the UTF-16 command line.
std::vector<std::string> WindowsEnv::Arguments(int argc, char** argv) const {
  if (std::optional<std::vector<std::string>> arguments =
          win32::ArgumentsOf(GetCommandLineW())) {
    return *std::move(arguments);
  }
  // Only when the system's parser cannot be had or memory runs out; argv is
  // better than no arguments at all.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && argv[i][0] != '\0') {
      arguments.push_back(win32::Narrow(win32::Decode(CP_ACP, argv[i])));
    }
  }
  return arguments;
}

std::string WindowsEnv::ProgramFolder() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Truncated: a long path beyond the buffer. Try a bigger one.
    if (path.size() >= 32768) return std::string();
    path.resize(path.size() * 2);
  }
  const std::size_t cut = path.find_last_of(L"\\:");
  if (cut == std::wstring::npos) return std::string();
  return win32::Narrow(std::wstring_view(path).substr(0, cut + 1));
}

}  // namespace

namespace win32 {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The arguments of a command line with no quotation mark after the program
// name, split as CommandLineToArgvW splits it: at spaces and tabs, every
// other character kept (a backslash means something only before a quotation
// mark). The program name is either quoted whole or holds no quotation mark;
// std::nullopt for any other line. The system's parser lives in shell32.dll,
// whose loading (with the user-interface libraries it brings) took as long
// as the rest of starting and ending the program under Wine, and the lines
// the office types or its shortcuts make are mostly of this kind.
std::optional<std::vector<std::wstring_view>> SplitUnquoted(
    std::wstring_view line) {
  std::size_t rest = 0;
  if (!line.empty() && line.front() == L'"') {
    const std::size_t close = line.find(L'"', 1);
    if (close == std::wstring_view::npos) return std::nullopt;
    rest = close + 1;
    if (rest < line.size() && !IsBlank(line[rest])) return std::nullopt;
  } else {
    while (rest < line.size() && !IsBlank(line[rest])) {
      if (line[rest] == L'"') return std::nullopt;
      ++rest;
    }
    if (rest == 0) return std::nullopt;
  }
  line.remove_prefix(rest);
  if (line.find(L'"') != std::wstring_view::npos) return std::nullopt;
  std::vector<std::wstring_view> arguments;
  for (std::size_t i = 0; i < line.size();) {
    if (IsBlank(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    arguments.push_back(line.substr(start, i - start));
  }
  return arguments;
}

}  // namespace

std::optional<std::vector<std::string>> ArgumentsOf(
    std::wstring_view command_line) {
  std::vector<std::string> arguments;
  if (const std::optional<std::vector<std::wstring_view>> split =
          SplitUnquoted(command_line)) {
    for (std::wstring_view argument : *split)
      arguments.push_back(Narrow(argument));
    return arguments;
  }
  // Any other line goes to the system's parser, loaded only then, and from
  // the system's folder alone.
  using Parser = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  const std::unique_ptr<HINSTANCE__, decltype(&FreeLibrary)> shell(
      LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32),
      &FreeLibrary);
  if (!shell) return std::nullopt;
  const auto parse = reinterpret_cast<Parser>(reinterpret_cast<void (*)()>(
      GetProcAddress(shell.get(), "CommandLineToArgvW")));
  if (parse == nullptr) return std::nullopt;
  int count = 0;
  const std::wstring terminated(command_line);
  wchar_t** wide = parse(terminated.c_str(), &count);
  if (wide == nullptr) return std::nullopt;
  std::unique_ptr<wchar_t*, decltype(&LocalFree)> owner(wide, &LocalFree);
  for (int i = 1; i < count; ++i) {
    if (wide[i][0] != L'\0') arguments.push_back(Narrow(wide[i]));
  }
  return arguments;
}

}  // namespace win32

Env& Env::Default() {
  static WindowsEnv env;
  return env;
}

// Ctrl+C, a closed window, a logoff or a shutdown while the outputs are
// written must not leave their temporary files in the office's folder.
void PrepareProcess() { win32::EndRunOnConsoleControl(); }

}  // namespace ankieta
