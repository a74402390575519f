// The Windows Env: the process's arguments and folder, and the platform's
// services gathered from the files beside this one (win32_text.cpp,
// win32_files.cpp, win32_console.cpp, win32_collation.cpp,
// win32_time_zone.cpp), one concern each, on the Win32 API alone.

#include "platform/win32_env.h"

// clang-format off
#include <shellapi.h>  // needs <windows.h> first
// clang-format on

#include <memory>
#include <string>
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
};

// The C runtime's argv is in the ANSI code page and loses every character
// outside it, so the arguments come from the UTF-16 command line.
std::vector<std::string> WindowsEnv::Arguments(int argc, char** argv) const {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Only when memory runs out; argv is better than no arguments at all.
    for (int i = 1; i < argc; ++i) {
      if (argv[i] != nullptr && argv[i][0] != '\0') {
        arguments.push_back(win32::Narrow(win32::Decode(CP_ACP, argv[i])));
      }
    }
    return arguments;
  }
  std::unique_ptr<wchar_t*, decltype(&LocalFree)> owner(wide, &LocalFree);
  for (int i = 1; i < count; ++i) {
    if (wide[i][0] != L'\0') arguments.push_back(win32::Narrow(wide[i]));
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

Env& Env::Default() {
  static WindowsEnv env;
  return env;
}

// Windows needs no process-wide setting of its own.
void PrepareProcess() {}

}  // namespace ankieta
