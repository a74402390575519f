// The Linux Env: the process's arguments and folder, and the platform's
// services gathered from the files beside this one (posix_files.cpp,
// posix_code_pages.cpp, posix_console.cpp, posix_collation.cpp,
// posix_time_zone.cpp, posix_heap.cpp, posix_interrupts.cpp), one concern
// each.

#include "platform/posix_env.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace ankieta {

namespace {

std::string ReadLink(const char* link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link, target.data(), target.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

class PosixEnv : public Env {
 public:
  std::vector<std::string> Arguments(int argc, char** argv) const override {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
      if (argv[i] != nullptr && argv[i][0] != '\0') {
        arguments.emplace_back(argv[i]);
      }
    }
    return arguments;
  }

  // Without /proc the program's path is unknown; the folder is then empty
  // and the default names are looked up in the current folder.
  std::string ProgramFolder() const override {
    return posix::FolderPart(ReadLink("/proc/self/exe"));
  }

  std::string FullPath(const std::string& path) const override {
    return posix::FullPath(path);
  }
  bool FileExists(const std::string& path) const override {
    return posix::FileExists(path);
  }
  std::unique_ptr<FileContents> ReadFile(
      const std::string& path) const override {
    return posix::ReadFile(path);
  }
  std::unique_ptr<ReplacingFile> NewReplacingFile(
      const std::string& path) const override {
    return posix::NewReplacingFile(path);
  }

  std::optional<SingleByteCodePage> LegacyCodePage() const override {
    return posix::LegacyCodePage();
  }
  void WriteConsoleLine(std::string_view text) const override {
    posix::WriteConsoleLine(text);
  }
  ConsoleFacts ConsoleWindow() const override { return ConsoleFacts{}; }
  // The program never asks for it (there is no console of its own); a
  // closed terminal or Ctrl+C ends the wait by the signal's default action.
  void WaitForEnter(int /*exit_code*/) const override { posix::WaitForEnter(); }

  std::unique_ptr<Collator> NewCollator() const override {
    return posix::NewIcuCollator(
        posix::CollationLocaleOf(posix::LocaleNameFor("LC_COLLATE")));
  }
  const TimeZone& LocalZone() const override { return posix::LocalZone(); }
  std::int32_t Today() const override { return posix::Today(); }
  unsigned ProcessorCount() const override {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      const int count = CPU_COUNT(&set);
      if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
  }
};

}  // namespace

Env& Env::Default() {
  static PosixEnv env;
  return env;
}

void PrepareProcess() {
  posix::PrepareHeap();
  // A console whose reader has gone (ankieta ... | head) must fail like any
  // other write, with a message and exit code 1; by default the system
  // would end the process on the spot with SIGPIPE instead.
  ::signal(SIGPIPE, SIG_IGN);
  // An export mapped for the run is held under a read lease; a program that
  // then opens it for writing waits, and the kernel says so with SIGIO,
  // whose default would end the process.
  ::signal(SIGIO, SIG_IGN);
  // Ctrl+C, a closed terminal or a request to stop while the outputs are
  // written must not leave their temporary files in the office's folder.
  posix::RemoveTemporariesOnInterrupt();
}

}  // namespace ankieta
