// Tests of the Linux Env: paths, files, code pages, the console, collation
// and the C library's time zone.

#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/posix_env.h"
#include "rule_zone.h"
#include "temp_dir.h"
#include "whole_outputs.h"

namespace ankieta {
namespace {

namespace fs = std::filesystem;
using testing::DaysFromCivil;
using testing::ScopedCurrentDir;
using testing::TempDir;

constexpr WallMillis kMillisPerDay = 86400000;

WallMillis Wall(int year, int month, int day, int hour = 0, int minute = 0,
                int second = 0, int millis = 0) {
  return WallMillis{DaysFromCivil(year, month, day)} * kMillisPerDay +
         ((hour * 60 + minute) * 60 + second) * WallMillis{1000} + millis;
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Sets an environment variable (or removes it, for nullptr) for the
// object's life.
class ScopedEnvVar {
 public:
  ScopedEnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    Apply(value);
  }
  ~ScopedEnvVar() { Apply(saved_ ? saved_->c_str() : nullptr); }

 private:
  void Apply(const char* value) {
    if (value == nullptr) {
      ::unsetenv(name_);
    } else {
      ::setenv(name_, value, 1);
    }
  }
  const char* name_;
  std::optional<std::string> saved_;
};

// Puts the C library in another time zone for the object's life.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : tz_("TZ", zone) { ::tzset(); }

 private:
  // Declared before tz_, so destroyed after it: tzset sees the old TZ.
  struct Retzset {
    ~Retzset() { ::tzset(); }
  } retzset_;
  ScopedEnvVar tz_;
};

// Sends standard output to a file for the object's life.
class ScopedStdout {
 public:
  explicit ScopedStdout(const std::string& target) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~ScopedStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.message();
  }
  return "(no error)";
}

const Env& env() { return Env::Default(); }

// ---- Process -------------------------------------------------------------

TEST(PosixEnvTest, ArgumentsDropProgramNameAndEmptyOnes) {
  char program[] = "ankieta", a[] = "a.tab", empty[] = "", spaced[] = "b c",
       polish[] = "\xC5\x82\xC4\x85ka.tab";
  char* argv[] = {program, a, empty, spaced, empty, polish, nullptr};
  EXPECT_EQ(
      env().Arguments(6, argv),
      (std::vector<std::string>{"a.tab", "b c", "\xC5\x82\xC4\x85ka.tab"}));
}

TEST(PosixEnvTest, ProgramFolderIsTheFolderOfTheRunningProgram) {
  const std::string folder = env().ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ('/', folder.back());
  EXPECT_EQ(fs::canonical("/proc/self/exe").parent_path().string() + "/",
            folder);
}

// ---- Paths ---------------------------------------------------------------

TEST(PosixEnvTest, FullPathResolvesDotsLexically) {
  TempDir dir;
  ScopedCurrentDir in_dir(dir.path());
  const std::string current = fs::current_path().string();
  const std::string parent = fs::current_path().parent_path().string();
  static const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"a.tab", current + "/a.tab"},
      {"./a.tab", current + "/a.tab"},
      {"../a.tab", parent + "/a.tab"},
      {"x/../a.tab", current + "/a.tab"},
      {"x//y/./z", current + "/x/y/z"},
      {"dane/", current + "/dane/"},
      {".", current},
      {"a\\..\\b.tab", current + "/a\\..\\b.tab"},
      {"C:x.tab", current + "/C:x.tab"},
      {"/", "/"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"//a//b", "/a/b"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/a/b/..", "/a"},
      {"/a/..", "/"},
      {"/a/../", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, env().FullPath(c.path)) << "path: " << c.path;
  }
}

TEST(PosixEnvTest, FullPathLeavesLinksUnresolved) {
  TempDir dir;
  fs::create_directories(dir.path() / "real" / "sub");
  fs::create_directory_symlink(dir.path() / "real" / "sub",
                               dir.path() / "link");
  // The kernel would go from link/.. to real; the lexical rule stays.
  EXPECT_EQ(dir.path().string() + "/x.tab",
            env().FullPath(dir.path().string() + "/link/../x.tab"));
}

TEST(PosixEnvTest, FileExistsOnlyForFilesThatAreNotFolders) {
  TempDir dir;
  const fs::path root = dir.path();
  dir.Write("file.tab", "x");
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "file.tab", root / "link-to-file");
  fs::create_symlink(root / "folder", root / "link-to-folder");
  fs::create_symlink(root / "missing.tab", root / "dangling");
  ASSERT_EQ(0, ::mkfifo((root / "pipe").c_str(), 0600));
  static const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"file.tab", true},        {"folder", false},
      {"missing.tab", false},    {"link-to-file", true},
      {"link-to-folder", false}, {"dangling", false},
      {"file.tab/", false},      {"pipe", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.exists, env().FileExists((root / c.name).string()))
        << "name: " << c.name;
  }
  EXPECT_FALSE(env().FileExists(""));
}

// ---- Reading -------------------------------------------------------------

TEST(PosixEnvTest, ReadFileGivesEveryByte) {
  TempDir dir;
  std::string all_bytes;
  for (int byte = 0; byte < 256; ++byte) all_bytes += static_cast<char>(byte);
  // Larger than any buffer a reader would start with.
  std::string large;
  for (int i = 0; large.size() < (std::size_t{3} << 20); ++i) {
    large += std::to_string(i) + "\tpozycja\r\n";
  }
  static const struct {
    const char* label;
    const std::string* bytes;
  } cases[] = {{"every byte value", &all_bytes}, {"three megabytes", &large}};
  for (const auto& c : cases) {
    const std::string path = dir.Write("in.tab", *c.bytes);
    EXPECT_TRUE(env().ReadFile(path)->bytes() == *c.bytes) << c.label;
  }
  EXPECT_EQ("", env().ReadFile(dir.Write("empty.tab", ""))->bytes());
}

// Ignores SIGIO for the object's life, as the program does from its start.
class ScopedIgnoredSigio {
 public:
  ScopedIgnoredSigio() {
    ::sigaction(SIGIO, nullptr, &saved_);
    ::signal(SIGIO, SIG_IGN);
  }
  ~ScopedIgnoredSigio() { ::sigaction(SIGIO, &saved_, nullptr); }

 private:
  struct sigaction saved_;
};

// Whether another process could open the file for writing now (without
// waiting for a lease to be let go).
bool WriterCouldOpen(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A large export is mapped for as long as its contents are held, and no
// other program may change it meanwhile: a writer's open waits (here,
// opening without waiting, it is refused) until the contents are released.
// Without SIGIO ignored, whose default would end the process when a writer
// comes, the file is read into memory instead and held by nothing.
TEST(PosixEnvTest, MappedFileHoldsOffWritersUntilReleased) {
  TempDir dir;
  std::string large;
  while (large.size() < (std::size_t{2} << 20)) large += "P.1\tGKN.1\t2024\r\n";
  const std::string path = dir.Write("zasob.tab", large);
  {
    ScopedIgnoredSigio ignored;
    std::unique_ptr<FileContents> contents = env().ReadFile(path);
    EXPECT_TRUE(contents->bytes() == large);
    EXPECT_FALSE(WriterCouldOpen(path));
    contents.reset();
    EXPECT_TRUE(WriterCouldOpen(path));
  }
  std::unique_ptr<FileContents> read = env().ReadFile(path);
  EXPECT_TRUE(WriterCouldOpen(path));
  EXPECT_TRUE(read->bytes() == large);
}

TEST(PosixEnvTest, ReadFileFailsWithFullPathAndSystemText) {
  TempDir dir;
  ScopedCurrentDir in_dir(dir.path());
  const std::string current = fs::current_path().string();
  fs::create_directory("folder");
  ASSERT_EQ(0, ::mkfifo("pipe", 0600));
  static const struct {
    const char* path;
    const char* full_path;
    const char* reason;
  } cases[] = {
      {"missing.tab", "/missing.tab", "No such file or directory"},
      {"./sub/../missing.tab", "/missing.tab", "No such file or directory"},
      {"folder", "/folder", "Is a directory"},
      // A pipe with no writer must not keep the run waiting.
      {"pipe", "/pipe", "Invalid argument"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ("Cannot open file \"" + current + c.full_path + "\". " + c.reason,
              ErrorOf([&] { env().ReadFile(c.path); }))
        << "path: " << c.path;
  }
}

TEST(PosixEnvTest, ReadFileRefusesFileLockedByItsWriter) {
  TempDir dir;
  const std::string path = dir.Write("zasob.tab", "NUMER\r\n");
  const int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(0, ::flock(writer, LOCK_EX));
  EXPECT_EQ(
      "Cannot open file \"" + path + "\". Resource temporarily unavailable",
      ErrorOf([&] { env().ReadFile(path); }));
  ::close(writer);
  EXPECT_EQ("NUMER\r\n", env().ReadFile(path)->bytes());
}

// ---- Writing -------------------------------------------------------------

// The two ways the new file of a ReplacingFile is made: unnamed where the
// file system can (the Env's way), and named, as on file systems that
// cannot (network ones, among others).
constexpr posix::NewFileKind kNewFileKinds[] = {
    posix::NewFileKind::kUnnamedWherePossible, posix::NewFileKind::kNamed};

const char* KindName(posix::NewFileKind kind) {
  return kind == posix::NewFileKind::kNamed ? "named" : "unnamed";
}

void WriteWhole(posix::NewFileKind kind, const std::string& path,
                std::string_view bytes) {
  const std::unique_ptr<ReplacingFile> file =
      posix::NewReplacingFile(path, kind);
  file->Append(bytes);
  file->Commit();
}

TEST(PosixEnvTest, ReplacingFileCreatesFileInCurrentFolder) {
  for (const posix::NewFileKind kind : kNewFileKinds) {
    TempDir dir;
    ScopedCurrentDir in_dir(dir.path());
    const mode_t old_mask = ::umask(022);
    WriteWhole(kind, "Dane_ANKIETA.tab", std::string("a\0b\r\n", 5));
    ::umask(old_mask);
    EXPECT_EQ(std::string("a\0b\r\n", 5), dir.Read("Dane_ANKIETA.tab"))
        << KindName(kind);
    EXPECT_EQ(std::vector<std::string>{"Dane_ANKIETA.tab"},
              FolderEntries(dir.path()))
        << KindName(kind);
    struct stat status;
    ASSERT_EQ(0, ::stat("Dane_ANKIETA.tab", &status));
    EXPECT_EQ(0644u, status.st_mode & 0777) << KindName(kind);
  }
}

TEST(PosixEnvTest, ReplacingFileReplacesAndKeepsMode) {
  for (const posix::NewFileKind kind : kNewFileKinds) {
    TempDir dir;
    const std::string path = dir.Write("raport.txt", "old content, longer");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    WriteWhole(kind, path, "new");
    EXPECT_EQ("new", dir.Read("raport.txt")) << KindName(kind);
    EXPECT_EQ(std::vector<std::string>{"raport.txt"}, FolderEntries(dir.path()))
        << KindName(kind);
    struct stat status;
    ASSERT_EQ(0, ::stat(path.c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 0777) << KindName(kind);
  }
}

TEST(PosixEnvTest, ReplacingFileWritesThroughLink) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  dir.Write("real/raport.txt", "old");
  fs::create_symlink(dir.path() / "real" / "raport.txt",
                     dir.path() / "raport.txt");
  WriteFileAtomically(env(), (dir.path() / "raport.txt").string(), "new");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "raport.txt"));
  EXPECT_EQ("new", dir.Read("real/raport.txt"));
  EXPECT_EQ(std::vector<std::string>{"raport.txt"},
            FolderEntries(dir.path() / "real"));
}

TEST(PosixEnvTest, ReplacingFileRefusesWhatCannotBeReplaced) {
  TempDir dir;
  ScopedCurrentDir in_dir(dir.path());
  const std::string current = fs::current_path().string();
  dir.Write("read-only.tab", "kept");
  // No write bit at all: refused even for the administrator the tests run
  // as in CI.
  ASSERT_EQ(0, ::chmod("read-only.tab", 0444));
  fs::create_directory("folder");
  static const struct {
    const char* path;
    const char* full_path;
    const char* reason;
  } cases[] = {
      {"read-only.tab", "/read-only.tab", "Permission denied"},
      {"./folder/../read-only.tab", "/read-only.tab", "Permission denied"},
      {"folder", "/folder", "Is a directory"},
      {"no-folder/Dane_ANKIETA.tab", "/no-folder/Dane_ANKIETA.tab",
       "No such file or directory"},
  };
  for (const posix::NewFileKind kind : kNewFileKinds) {
    for (const auto& c : cases) {
      EXPECT_EQ(
          "Cannot create file \"" + current + c.full_path + "\". " + c.reason,
          ErrorOf([&] { WriteWhole(kind, c.path, "new"); }))
          << "path: " << c.path << ", " << KindName(kind);
    }
  }
  EXPECT_EQ("kept", dir.Read("read-only.tab"));
  EXPECT_EQ((std::vector<std::string>{"folder", "read-only.tab"}),
            FolderEntries(dir.path()));
}

// A write refused part-way (here: past the file-size limit) must leave the
// earlier file as it was and no new file behind.
TEST(PosixEnvTest, FailedWriteLeavesEarlierFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.Write("Dane_ANKIETA.tab", "earlier run");
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe(pipe_fds));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit and the ignored signal stay in the child.
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string message = ErrorOf(
        [&] { WriteFileAtomically(env(), path, std::string(100000, 'x')); });
    (void)!::write(pipe_fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int child_status = 0;
  ASSERT_EQ(child, ::waitpid(child, &child_status, 0));
  EXPECT_EQ("Stream write error: File too large", message);
  EXPECT_EQ("earlier run", dir.Read("Dane_ANKIETA.tab"));
  EXPECT_EQ(std::vector<std::string>{"Dane_ANKIETA.tab"},
            FolderEntries(dir.path()));
}

// A file written in pieces is their bytes in order; when the pieces cannot
// all be made (the file is dropped before Commit), the earlier file stays
// and no temporary file is left. A file
// of a block or more goes past the page cache in whole blocks of megabytes
// (however small the pieces it is handed in), its unaligned end the
// ordinary way: pieces that straddle and just miss the block boundaries
// must join all the same.
TEST(PosixEnvTest, WriteInPiecesJoinsThemOrKeepsEarlierFile) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const struct {
    const char* label;
    std::vector<std::string> pieces;
  } cases[] = {
      {"small pieces", {"LP\t", std::string(300000, 'x'), "\r\n"}},
      {"large pieces",
       {std::string(5 * kMiB + 1, 'a'), "bc", std::string(3 * kMiB - 3, 'd'),
        std::string(4 * kMiB, 'e'), "f"}},
      {"blocks exactly",
       {std::string(4 * kMiB, 'a'), std::string(4 * kMiB, 'b'), "c"}},
      {"small pieces filling blocks",
       {std::string(kMiB / 2 + 7, 'a'), std::string(3 * kMiB, 'b'),
        std::string(kMiB / 2 + 1, 'c'), std::string(kMiB + 3, 'd'),
        std::string(3 * kMiB, 'e'), "f"}},
  };
  TempDir dir;
  const std::string path = dir.Write("Dane_ANKIETA.tab", "earlier run");
  for (const posix::NewFileKind kind : kNewFileKinds) {
    for (const auto& c : cases) {
      std::string joined;
      for (const std::string& piece : c.pieces) joined += piece;
      for (const bool fails : {true, false}) {
        dir.Write("Dane_ANKIETA.tab", "earlier run");
        const std::string message = ErrorOf([&] {
          const std::unique_ptr<ReplacingFile> file =
              posix::NewReplacingFile(path, kind);
          for (std::size_t given = 0; given < c.pieces.size(); ++given) {
            if (fails && given == 2) throw Error("Out of memory");
            file->Append(c.pieces[given]);
          }
          file->Commit();
        });
        const std::string label = c.label + std::string(", ") + KindName(kind);
        EXPECT_EQ(fails ? "Out of memory" : "(no error)", message) << label;
        const std::string written = dir.Read("Dane_ANKIETA.tab");
        EXPECT_EQ(fails ? "earlier run" : joined, written) << label;
        EXPECT_EQ(std::vector<std::string>{"Dane_ANKIETA.tab"},
                  FolderEntries(dir.path()))
            << label;
      }
    }
  }
}

// ---- Interrupts ----------------------------------------------------------

// Whether the file system of folder makes files without a name.
bool MakesUnnamedFiles(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A run interrupted while it writes an output ends by the signal, as it
// would without the program's handler, and leaves the earlier file as it
// was and nothing else; killed outright, it leaves nothing either where the
// new file has no name. The child is the run: it writes, says so, and waits
// for the signal.
TEST(PosixInterruptTest, InterruptedWriteLeavesOnlyTheEarlierFile) {
  using posix::NewFileKind;
  static const struct {
    NewFileKind kind;
    int signal;
  } cases[] = {
      {NewFileKind::kUnnamedWherePossible, SIGINT},
      {NewFileKind::kUnnamedWherePossible, SIGTERM},
      {NewFileKind::kUnnamedWherePossible, SIGHUP},
      {NewFileKind::kUnnamedWherePossible, SIGKILL},
      {NewFileKind::kNamed, SIGINT},
      {NewFileKind::kNamed, SIGTERM},
      {NewFileKind::kNamed, SIGHUP},
  };
  for (const auto& c : cases) {
    const std::string label =
        std::string(KindName(c.kind)) + ", " + ::strsignal(c.signal);
    TempDir dir;
    const std::string path = dir.Write("Dane_ANKIETA.tab", "earlier run");
    const bool unnamed = c.kind == NewFileKind::kUnnamedWherePossible;
    if (unnamed && !MakesUnnamedFiles(dir.path())) {
      std::printf("(skipped %s: no unnamed files on %s)\n", label.c_str(),
                  dir.path().c_str());
      continue;
    }
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      posix::RemoveTemporariesOnInterrupt();
      try {
        const std::unique_ptr<ReplacingFile> file =
            posix::NewReplacingFile(path, c.kind);
        file->Append(std::string(std::size_t{6} << 20, 'x'));
        (void)!::write(ready[1], "w", 1);
        // Short sleeps rather than pause(): ThreadSanitizer holds a signal
        // back until the thread's next call it watches, and a signal that
        // came just before pause() would wait there for ever.
        for (;;) ::usleep(1000);
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    const bool wrote = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(wrote) << label;
    // The named file is there to be removed; the unnamed one is not seen.
    EXPECT_EQ(unnamed || !wrote ? 1u : 2u, FolderEntries(dir.path()).size())
        << label;
    ::kill(child, c.signal);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << label << ": status " << status;
    EXPECT_EQ("earlier run", dir.Read("Dane_ANKIETA.tab")) << label;
    EXPECT_EQ(std::vector<std::string>{"Dane_ANKIETA.tab"},
              FolderEntries(dir.path()))
        << label;
  }
}

// Started under nohup, or in the background of a script, the program has
// the signal ignored and must keep it so.
TEST(PosixInterruptTest, SignalIgnoredAtStartStaysIgnored) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    posix::RemoveTemporariesOnInterrupt();
    struct sigaction hangup;
    struct sigaction interrupt;
    ::sigaction(SIGHUP, nullptr, &hangup);
    ::sigaction(SIGINT, nullptr, &interrupt);
    ::_exit(hangup.sa_handler == SIG_IGN && interrupt.sa_handler != SIG_DFL &&
                    interrupt.sa_handler != SIG_IGN
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- Code pages ----------------------------------------------------------

TEST(PosixLocaleTest, LegacyCodePageOfLocaleLanguage) {
  static const struct {
    const char* locale;
    int code_page;
  } cases[] = {
      {"pl_PL.UTF-8", 1250},
      {"pl", 1250},
      {"cs_CZ", 1250},
      {"hu_HU.ISO-8859-2", 1250},
      {"ru_RU.KOI8-R", 1251},
      {"uk_UA.UTF-8", 1251},
      {"sr_RS@latin", 1251},
      {"el_GR", 1253},
      {"tr_TR", 1254},
      {"he_IL", 1255},
      {"fa_IR", 1256},
      {"lt_LT", 1257},
      {"vi_VN", 1258},
      {"th_TH.UTF-8", 874},
      {"de_DE@euro", 1252},
      {"en_US.UTF-8", 1252},
      {"C", 1252},
      {"C.UTF-8", 1252},
      {"POSIX", 1252},
      {"", 1252},
      {"plx_XX", 1252},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code_page, posix::LegacyCodePageOfLocale(c.locale))
        << "locale: " << c.locale;
  }
}

TEST(PosixLocaleTest, LocaleNameFollowsVariablePrecedence) {
  static const struct {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"pl_PL.UTF-8", "ru_RU", "de_DE", "pl_PL.UTF-8"},
      {"", "ru_RU", "de_DE", "ru_RU"},
      {nullptr, nullptr, "de_DE", "de_DE"},
      {nullptr, "", "", "C"},
      {nullptr, nullptr, nullptr, "C"},
  };
  for (const auto& c : cases) {
    ScopedEnvVar lc_all("LC_ALL", c.lc_all);
    ScopedEnvVar lc_ctype("LC_CTYPE", c.lc_ctype);
    ScopedEnvVar lang("LANG", c.lang);
    EXPECT_EQ(c.expected, posix::LocaleNameFor("LC_CTYPE"))
        << "expected: " << c.expected;
  }
}

TEST(PosixLocaleTest, CollationLocaleDropsCodesetAndModifier) {
  static const struct {
    const char* locale;
    const char* icu_locale;
  } cases[] = {
      {"pl_PL.UTF-8", "pl_PL"},
      {"de_DE@euro", "de_DE"},
      {"pl", "pl"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.icu_locale, posix::CollationLocaleOf(c.locale))
        << "locale: " << c.locale;
  }
}

TEST(PosixLocaleTest, CodePageTables) {
  static const struct {
    int code_page;
    int byte;
    char32_t character;
  } cases[] = {
      {1250, 0xA3, U'Ł'},
      {1250, 0xB9, U'ą'},
      {1250, 0x8C, U'Ś'},
      {1250, 0x9F, U'ź'},
      {1250, 0x80, U'€'},
      {1250, 0xA0, 0x00A0},
      // Undefined in the page: the C1 control of the same value.
      {1250, 0x81, 0x0081},
      {1250, 0x98, 0x0098},
      {1252, 0x80, U'€'},
      {1252, 0x81, 0x0081},
      {1252, 0x9D, 0x009D},
      {1252, 0xE9, U'é'},
      {1251, 0xC0, U'А'},
      {1251, 0x98, 0x0098},
      {1253, 0xD2, 0xFFFD},
      {874, 0xA1, U'ก'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        static_cast<std::uint32_t>(c.character),
        static_cast<std::uint32_t>(posix::CodePageTable(c.code_page)[c.byte]))
        << "code page " << c.code_page << ", byte " << c.byte;
  }
  for (int code_page :
       {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    const SingleByteCodePage table = posix::CodePageTable(code_page);
    for (int byte = 0; byte < 0x80; ++byte) {
      ASSERT_EQ(static_cast<char32_t>(byte), table[byte])
          << "code page " << code_page << ", byte " << byte;
    }
  }
}

TEST(PosixLocaleTest, EncodeSingleByteReplacesWhatThePageLacks) {
  const SingleByteCodePage cp1250 = posix::CodePageTable(1250);
  static const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"Gotowe.", "Gotowe."},
      {"Zażółć gęślą jaźń", "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1"},
      {"€ 10", "\x80 10"},
      {"\xC2\x81", "\x81"},  // U+0081 goes back to its byte.
      {"ñ 日 😀", "? ? ?"},   // Not in the page.
      {"a\xC3", "a?"},       // Cut short.
      {"\xE2\x82z", "?z"},   // One mark for the ill-formed run.
      {"\xFF\xFE", "??"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes, posix::EncodeSingleByte(c.text, cp1250))
        << "text: " << c.text;
  }
}

TEST(PosixEnvTest, LegacyCodePageIsSingleByte) {
  const std::optional<SingleByteCodePage> table = env().LegacyCodePage();
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(U'A', (*table)['A']);
}

// ---- Console -------------------------------------------------------------

TEST(PosixEnvTest, RedirectedConsoleLinesEndWithCrLf) {
  TempDir dir;
  const std::string file = (dir.path() / "out.txt").string();
  {
    ScopedStdout redirect(file);
    env().WriteConsoleLine("Gotowe.");
    env().WriteConsoleLine("");
    // No Windows code page has this character.
    env().WriteConsoleLine("\xE6\x97\xA5 x");
  }
  EXPECT_EQ("Gotowe.\r\n\r\n? x\r\n", dir.Read("out.txt"));
}

TEST(PosixEnvTest, ConsoleLineThatCannotBeWrittenIsAnError) {
  ScopedStdout redirect("/dev/full");
  EXPECT_EQ("Stream write error: No space left on device",
            ErrorOf([] { env().WriteConsoleLine("Gotowe."); }));
}

TEST(PosixEnvTest, ConsoleIsNeverTheProgramsOwn) {
  // A terminal belongs to the shell that started the program, whatever the
  // standard streams are: the facts are those of no console at all.
  const ConsoleFacts facts = env().ConsoleWindow();
  EXPECT_EQ(0u, facts.processes);
  EXPECT_FALSE(facts.input_is_console);
  EXPECT_FALSE(facts.output_is_console);
  EXPECT_FALSE(facts.visible);
}

TEST(PosixEnvTest, WaitForEnterReadsStandardInputUpToTheLineEnd) {
  TempDir dir;
  dir.Write("in.txt", "ok\nrest");
  const int saved = ::dup(STDIN_FILENO);
  const int fd = ::open((dir.path() / "in.txt").c_str(), O_RDONLY);
  ::dup2(fd, STDIN_FILENO);
  env().WaitForEnter(0);
  const off_t after_line = ::lseek(fd, 0, SEEK_CUR);
  env().WaitForEnter(0);  // the input ends without a line end
  const off_t after_input = ::lseek(fd, 0, SEEK_CUR);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(fd);
  EXPECT_EQ(3, after_line);
  EXPECT_EQ(7, after_input);
}

// ---- Collation -----------------------------------------------------------

TEST(PosixCollatorTest, PolishOrderWithCaseIgnored) {
  const std::unique_ptr<Collator> collator = posix::NewIcuCollator("pl_PL");
  static const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"abc", "ABC", 0},    {"Zażółć", "ZAŻÓŁĆ", 0}, {"a", "ą", -1},
      {"ą", "b", -1},       {"az", "ąa", -1},        {"l", "ł", -1},
      {"lz", "ła", -1},     {"ł", "m", -1},          {"e", "é", -1},
      {"s", "ś", -1},       {"", "a", -1},           {"a", "ab", -1},
      {"KW-1", "kw-2", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.order, Sign(collator->Compare(c.a, c.b)))
        << c.a << " vs " << c.b;
    EXPECT_EQ(-c.order, Sign(collator->Compare(c.b, c.a)))
        << c.b << " vs " << c.a;
  }
}

TEST(PosixCollatorTest, SortKeysAgreeWithCompare) {
  const std::unique_ptr<Collator> collator = posix::NewIcuCollator("pl_PL");
  const std::string long_text(600, 'k');
  const std::vector<std::string> texts = {
      "",
      "a",
      "A",
      "ą",
      "Ą",
      "ab",
      "b",
      "l",
      "ł",
      "Ł",
      "lz",
      "ła",
      "m",
      "e",
      "é",
      "Zażółć",
      "ZAŻÓŁĆ",
      "KW-1",
      "kw-2",
      "1",
      "10",
      "9",
      " a",
      "a\tb",
      std::string("a\0b", 3),
      "\xFF",
      "\xC3",
      long_text + "a",
      long_text + "B",
      long_text + "b",
      long_text + "ą",
  };
  for (const std::string& a : texts) {
    const std::string key_a = collator->SortKey(a);
    for (const std::string& b : texts) {
      const std::string key_b = collator->SortKey(b);
      EXPECT_EQ(Sign(collator->Compare(a, b)), Sign(key_a.compare(key_b)))
          << "\"" << a << "\" vs \"" << b << "\"";
    }
  }
}

TEST(PosixCollatorTest, SortKeyPrefixIsTheStartOfTheKey) {
  const std::unique_ptr<Collator> collator = posix::NewIcuCollator("pl_PL");
  const std::string text = std::string(300, 'x') + "Zażółć gęślą jaźń";
  const std::string key = collator->SortKey(text);
  ASSERT_GT(key.size(), 300u);
  for (std::size_t length : {0, 1, 5, 255, 256, 257, 301, 1000}) {
    EXPECT_EQ(key.substr(0, length), collator->SortKeyPrefix(text, length))
        << "length " << length;
  }
}

TEST(PosixCollatorTest, CloneAndDefaultCollatorIgnoreCase) {
  const std::unique_ptr<Collator> collator = posix::NewIcuCollator("pl_PL");
  const std::unique_ptr<Collator> clone = collator->Clone();
  EXPECT_EQ(0, clone->Compare("ŁÓDŹ", "łódź"));
  EXPECT_GT(0, clone->Compare("lz", "ła"));
  EXPECT_EQ(0, env().NewCollator()->Compare("Operat", "OPERAT"));
}

TEST(PosixCollatorTest, PlainRanksLeaveOutWhatContextsChange) {
  static const struct {
    const char* locale;
    const char* plain;      // ranked
    const char* not_plain;  // left out
  } cases[] = {
      // Polish: every printable character; controls but tab and the line
      // ends are ignored by the collation.
      {"pl_PL", "aAcChHlLzZ09.-_ \t", "\x01\x1F\x7F"},
      {"", "aAcChH09", "\x01"},
      // Czech "ch", Danish "aa", Hungarian "cs", "gy", "sz" ... are single
      // letters there.
      {"cs_CZ", "abAB", "cChH"},
      {"da_DK", "bB", "aA"},
      {"hu_HU", "ae", "cCsSzZgGyY"},
      // Digits weighed as numbers; punctuation ignored when shifted.
      {"pl_PL@colNumeric=yes", "aA.", "0123456789"},
      {"pl_PL@colAlternate=shifted", "aA0", ".- "},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<Collator> collator = posix::NewIcuCollator(c.locale);
    const Collator::AsciiRanks* ranks = collator->PlainRanks();
    ASSERT_NE(ranks, nullptr) << c.locale;
    for (const char* p = c.plain; *p != '\0'; ++p)
      EXPECT_NE(0, (*ranks)[static_cast<unsigned char>(*p)])
          << c.locale << " '" << *p << "'";
    for (const char* p = c.not_plain; *p != '\0'; ++p)
      EXPECT_EQ(0, (*ranks)[static_cast<unsigned char>(*p)])
          << c.locale << " '" << *p << "'";
    // A copy ranks alike.
    const std::unique_ptr<Collator> clone = collator->Clone();
    ASSERT_NE(clone->PlainRanks(), nullptr);
    EXPECT_EQ(*ranks, *clone->PlainRanks()) << c.locale;
  }
  const std::unique_ptr<Collator> collator = posix::NewIcuCollator("pl_PL");
  const Collator::AsciiRanks& polish = *collator->PlainRanks();
  EXPECT_EQ(polish['a'], polish['A']);
  EXPECT_LT(polish['9'], polish['a']);
  EXPECT_LT(polish['l'], polish['m']);
}

// Wherever the ranks decide an order, the collator gives that order: texts
// of ranked characters mixed with what changes them in context (combining
// accents, the letters of contractions, a middle dot after l, ignorable
// and wide characters) that share starts of every length.
TEST(PosixCollatorTest, PlainRanksDecideAsTheCollatorDoes) {
  static const char* const kAscii[] = {
      "a", "A", "b", "c", "C", "h", "H", "l", "L",  "s",    "z",
      "y", "g", "4", "0", "9", ".", "-", " ", "\t", "\x01",
  };
  static const char* const kOthers[] = {
      "\xCC\xA8" /* combining ogonek */,
      "\xCC\x81" /* combining acute */,
      "\xCC\x87" /* combining dot above */,
      "\xC2\xB7" /* middle dot */,
      "\xC4\x85" /* ą */,
      "\xC5\x82" /* ł */,
      "\xC3\x9F" /* ß */,
      "\xEF\xBC\xA1" /* fullwidth A */,
      "\xC2\xAD" /* soft hyphen */,
      "\xEF\xB7\x91" /* U+FDD1 */,
  };
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> ascii(0, std::size(kAscii) - 1);
  std::uniform_int_distribution<std::size_t> other(0, std::size(kOthers) - 1);
  std::uniform_int_distribution<int> length(0, 8);
  std::uniform_int_distribution<int> percent(0, 99);
  // Mostly ASCII, so that plain starts run long enough to decide.
  auto text = [&](int pieces) {
    std::string t;
    for (int n = 0; n < pieces; ++n)
      t +=
          percent(random) < 85 ? kAscii[ascii(random)] : kOthers[other(random)];
    return t;
  };
  for (const char* locale :
       {"pl_PL", "", "cs_CZ", "da_DK", "hu_HU", "ca_ES", "pl_PL@colNumeric=yes",
        "pl_PL@colAlternate=shifted"}) {
    const std::unique_ptr<Collator> collator = posix::NewIcuCollator(locale);
    const Collator::AsciiRanks& ranks = *collator->PlainRanks();
    int decided = 0;
    for (int n = 0; n < 20000; ++n) {
      const std::string start = text(length(random));
      const std::string a = start + text(length(random));
      const std::string b = start + text(length(random));
      const int by_ranks = Collator::RankOrder(ranks, a, b);
      if (by_ranks == 0) continue;
      ++decided;
      ASSERT_EQ(by_ranks, Sign(collator->Compare(a, b)))
          << locale << ": \"" << a << "\" vs \"" << b << "\"";
    }
    EXPECT_GT(decided, 500) << locale;  // the ranks do decide
  }
}

// ---- Time ----------------------------------------------------------------

TEST(PosixZoneTest, OffsetAtLocalAroundDaylightSaving) {
  static const struct {
    const char* zone;
    WallMillis local;
    std::optional<std::int32_t> offset;
  } cases[] = {
      {"Europe/Warsaw", Wall(2024, 1, 15, 12), 3600},
      {"Europe/Warsaw", Wall(2024, 7, 1), 7200},
      {"Europe/Warsaw", Wall(2024, 3, 31, 1, 59, 59, 999), 3600},
      {"Europe/Warsaw", Wall(2024, 3, 31, 2), std::nullopt},
      {"Europe/Warsaw", Wall(2024, 3, 31, 2, 30), std::nullopt},
      {"Europe/Warsaw", Wall(2024, 3, 31, 2, 59, 59, 999), std::nullopt},
      {"Europe/Warsaw", Wall(2024, 3, 31, 3), 7200},
      {"Europe/Warsaw", Wall(2024, 10, 27, 1, 59), 7200},
      // The repeated hour: the standard offset.
      {"Europe/Warsaw", Wall(2024, 10, 27, 2), 3600},
      {"Europe/Warsaw", Wall(2024, 10, 27, 2, 30), 3600},
      {"Europe/Warsaw", Wall(2024, 10, 27, 3), 3600},
      {"Europe/Warsaw", Wall(9999, 12, 31, 23, 59), 3600},
      {"Australia/Sydney", Wall(2024, 4, 7, 2, 30), 36000},
      {"Australia/Sydney", Wall(2024, 10, 6, 2, 30), std::nullopt},
      {"Australia/Sydney", Wall(2024, 1, 10), 39600},
      {"America/New_York", Wall(2024, 11, 3, 1, 30), -18000},
      {"America/New_York", Wall(2024, 3, 10, 2, 30), std::nullopt},
      // Winter is the zone's daylight saving in the tz data; the repeated
      // hour still takes the offset that follows it.
      {"Europe/Dublin", Wall(2024, 10, 27, 1, 30), 0},
      {"UTC", Wall(1, 1, 1), 0},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    EXPECT_EQ(c.offset, env().LocalZone().OffsetAtLocal(c.local))
        << c.zone << " at " << c.local;
  }
}

TEST(PosixZoneTest, UtcToLocal) {
  static const struct {
    const char* zone;
    WallMillis utc;
    WallMillis local;
  } cases[] = {
      {"Europe/Warsaw", Wall(2024, 1, 15, 12, 0, 0, 123),
       Wall(2024, 1, 15, 13, 0, 0, 123)},
      {"Europe/Warsaw", Wall(2024, 7, 1), Wall(2024, 7, 1, 2)},
      {"Europe/Warsaw", Wall(2024, 1, 14, 23), Wall(2024, 1, 15)},
      {"Europe/Warsaw", Wall(2024, 3, 31, 0, 59, 59, 999),
       Wall(2024, 3, 31, 1, 59, 59, 999)},
      {"Europe/Warsaw", Wall(2024, 3, 31, 1), Wall(2024, 3, 31, 3)},
      {"Europe/Warsaw", Wall(2024, 10, 27, 0, 30), Wall(2024, 10, 27, 2, 30)},
      {"Europe/Warsaw", Wall(2024, 10, 27, 1, 30), Wall(2024, 10, 27, 2, 30)},
      {"Europe/Warsaw", Wall(9999, 12, 31, 23), Wall(10000, 1, 1)},
      {"America/New_York", Wall(2024, 1, 15, 3), Wall(2024, 1, 14, 22)},
      // Before 1899-12-30 the values are negative.
      {"Etc/GMT-1", -1, 3600000 - 1},
      // New York left its mean solar time at 17:00 UTC on 18.11.1883. The
      // millisecond before belongs to the earlier second (negative values
      // are not cut toward zero) and so to the old offset.
      {"America/New_York", Wall(1883, 11, 18, 16, 59, 59, 999),
       Wall(1883, 11, 18, 12, 3, 57, 999)},
      {"America/New_York", Wall(1883, 11, 18, 17), Wall(1883, 11, 18, 12)},
      {"Etc/GMT-1", Wall(1, 1, 1, 0, 0, 0, 1), Wall(1, 1, 1, 1, 0, 0, 1)},
      {"UTC", Wall(1, 1, 1), Wall(1, 1, 1)},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    EXPECT_EQ(c.local, env().LocalZone().UtcToLocal(c.utc))
        << c.zone << " at " << c.utc;
  }
}

// Every hour and 17 minutes of a year now and of a year in the era of
// local mean time, in zones whose offsets and clock changes are whole
// hours, half hours and less: the answers are what the C library says at
// each instant itself. A local time takes the offset that holds at it, the
// smaller one where two do (the hour the clocks repeat).
TEST(PosixZoneTest, AnswersAreTheCLibrarysAtEveryInstant) {
  const WallMillis unix_epoch = Wall(1970, 1, 1);
  auto offset_at = [&](WallMillis value) -> std::int64_t {
    WallMillis seconds = (value - unix_epoch) / 1000;
    if ((value - unix_epoch) % 1000 < 0) --seconds;
    const auto moment = static_cast<time_t>(seconds);
    struct tm broken_down;
    EXPECT_NE(nullptr, ::localtime_r(&moment, &broken_down));
    return broken_down.tm_gmtoff;
  };
  constexpr WallMillis kHour = 3600000;
  for (const char* name :
       {"Europe/Warsaw", "Australia/Lord_Howe", "Asia/Kathmandu",
        "America/St_Johns", "America/New_York"}) {
    ScopedZone zone(name);
    for (const WallMillis start : {Wall(1883, 3, 1), Wall(2024, 1, 1)}) {
      for (WallMillis utc = start; utc < start + 366 * 24 * kHour;
           utc += kHour + 17 * 60000) {
        const std::int64_t offset = offset_at(utc);
        const WallMillis local = utc + offset * 1000;
        ASSERT_EQ(local, env().LocalZone().UtcToLocal(utc))
            << name << " at " << utc;
        std::int64_t standard = offset;
        for (const std::int64_t other :
             {offset_at(utc - 30 * kHour), offset_at(utc + 30 * kHour)}) {
          if (other < standard && offset_at(local - other * 1000) == other)
            standard = other;
        }
        ASSERT_EQ(std::optional<std::int32_t>(standard),
                  env().LocalZone().OffsetAtLocal(local))
            << name << " at local " << local;
      }
    }
  }
}

// The zone's answers are kept between calls: asked again, and asked after TZ
// names another zone and then the first one again, each answer is the
// zone's own.
TEST(PosixZoneTest, KeptAnswersFollowTheZone) {
  static const struct {
    const char* zone;
    WallMillis local;                    // of 2024-01-15 12:00 UTC
    std::optional<std::int32_t> offset;  // at 2024-03-31 02:30 local
  } cases[] = {
      {"Europe/Warsaw", Wall(2024, 1, 15, 13), std::nullopt},
      {"America/New_York", Wall(2024, 1, 15, 7), -14400},
      {"Asia/Tokyo", Wall(2024, 1, 15, 21), 32400},
      {"Europe/Warsaw", Wall(2024, 1, 15, 13), std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    for (int time = 0; time < 2; ++time) {
      EXPECT_EQ(c.local, env().LocalZone().UtcToLocal(Wall(2024, 1, 15, 12)))
          << c.zone << " #" << time;
      EXPECT_EQ(c.offset,
                env().LocalZone().OffsetAtLocal(Wall(2024, 3, 31, 2, 30)))
          << c.zone << " #" << time;
    }
  }
}

TEST(PosixZoneTest, TodayIsTheLocalDate) {
  for (const char* zone_name : {"Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
    ScopedZone zone(zone_name);
    const time_t now = std::time(nullptr);
    struct tm local;
    ASSERT_NE(nullptr, ::localtime_r(&now, &local));
    const std::int32_t today = env().Today();
    // Unless midnight passed between the two readings.
    if (std::time(nullptr) / 3600 != now / 3600) continue;
    EXPECT_EQ(
        DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
        today)
        << zone_name;
  }
}

}  // namespace
}  // namespace ankieta
