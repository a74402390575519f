// Tests of the Windows seam, run under Windows or Wine in the office's
// setting: Polish user locale (ANSI code page 1250) and Warsaw time. The
// build picks this file for Windows in place of platform_test.cpp.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_paths.h"
#include "platform/platform.h"
#include "platform/win32_env.h"
#include "rule_zone.h"
#include "temp_dir.h"
#include "whole_outputs.h"

// clang-format off
#include <shellapi.h>  // needs <windows.h> first
// clang-format on

namespace ankieta {
namespace {

using testing::DaysFromCivil;
using testing::ScopedCurrentDir;
using testing::TempDir;

const Env& Platform() { return Env::Default(); }

// A path as the core holds it: UTF-8 text.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path FromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(Utf8(entry.path().filename()));
  }
  return names;
}

// The names in a folder of any length (the standard library's listing
// takes no path past MAX_PATH).
std::vector<std::string> LongNames(const std::wstring& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE find =
      FindFirstFileW((L"\\\\?\\" + folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

// Runs code and returns the message of the Error it raises.
template <typename Code>
std::optional<std::string> ErrorOf(Code code) {
  try {
    code();
  } catch (const Error& error) {
    return error.message();
  }
  return std::nullopt;
}

// The message must be prefix followed by a non-empty system text that has
// lost its closing line break. The text itself is in the user's language.
void ExpectSystemMessage(const std::optional<std::string>& message,
                         const std::string& prefix) {
  ASSERT_TRUE(message.has_value()) << "no error raised; expected " << prefix;
  ASSERT_EQ(message->substr(0, prefix.size()), prefix);
  const std::string text = message->substr(prefix.size());
  EXPECT_FALSE(text.empty()) << *message;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << *message;
}

// ---- Arguments -------------------------------------------------------------

// The arguments as the system's own parser gives them: UTF-8, without the
// program name and the empty ones.
std::vector<std::string> SystemArguments(const std::wstring& line) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i)
    if (wide[i][0] != L'\0') arguments.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

// Command lines are split as the system splits them, whether they are
// split here (nothing quoted after the program name) or by the system:
// blanks, backslashes before and away from quotation marks, quoted and
// unquoted program names, Polish letters.
TEST(Win32ArgumentsTest, SplitAsTheSystemSplits) {
  static const wchar_t* const kPrograms[] = {
      L"ankieta.exe", L"C:\\Program\\ankieta.exe", L"\"C:\\Moje dane\\a.exe\"",
      L"\"a.exe\"",   L"C:\\a\"b c\".exe",         L"\"a.exe\"x",
  };
  static const wchar_t* const kPieces[] = {
      L" ",
      L"  ",
      L"\t",
      L"a",
      L"kontur.tab",
      L"C:\\dane\\",
      L"\\",
      L"\\\\",
      L"\"",
      L"\"\"",
      L"\\\"",
      L"\\\\\"",
      L"\u0141\u00f3d\u017a",
      L"'",
      L"^",
      L"%1",
  };
  std::mt19937 random(14);
  std::uniform_int_distribution<std::size_t> program(0,
                                                     std::size(kPrograms) - 1);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 8);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int n = 0; n < 5000; ++n) {
    std::wstring line = kPrograms[program(random)];
    // Half the lines have no quotation mark after the program name.
    const bool quotes = percent(random) < 50;
    for (int k = length(random); k > 0; --k) {
      const wchar_t* next = kPieces[piece(random)];
      if (!quotes &&
          std::wstring_view(next).find(L'"') != std::wstring_view::npos)
        next = L" ";
      line += next;
    }
    const std::optional<std::vector<std::string>> arguments =
        win32::ArgumentsOf(line);
    ASSERT_TRUE(arguments.has_value()) << Utf8(line);
    ASSERT_EQ(*arguments, SystemArguments(line)) << Utf8(line);
  }
}

// ---- Paths -----------------------------------------------------------------

TEST(Win32PathTest, FullPathResolvesDotsAndUnifiesSeparators) {
  static const struct {
    const char* path;
    const char* full;
  } cases[] = {
      {"C:\\dane\\..\\zasob.tab", "C:\\zasob.tab"},
      {"C:\\dane\\.\\x\\..\\zasob.tab", "C:\\dane\\zasob.tab"},
      {"C:/dane/zasob.tab", "C:\\dane\\zasob.tab"},
      {"C:\\..\\..\\zasob.tab", "C:\\zasob.tab"},
      {"C:\\dane\\\\zasob.tab", "C:\\dane\\zasob.tab"},
      {"\\\\serwer\\udział\\dane\\..\\zasob.tab",
       "\\\\serwer\\udział\\zasob.tab"},
      {"C:\\Dane\\Łódź\\..\\żółw.tab", "C:\\Dane\\żółw.tab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Platform().FullPath(c.path), c.full) << c.path;
  }
}

TEST(Win32PathTest, FullPathOfRelativePathUsesCurrentFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "program");
  ScopedCurrentDir cwd(dir.path() / "program");
  const std::string base = Utf8(std::filesystem::current_path());
  const std::string parent = base.substr(0, base.rfind('\\'));
  static const struct {
    const char* path;
    const char* below;  // the expected path relative to the folder above
  } cases[] = {
      {"zasob.tab", "\\program\\zasob.tab"},
      {"dane\\zasob.tab", "\\program\\dane\\zasob.tab"},
      {"dane/zasob.tab", "\\program\\dane\\zasob.tab"},
      {"..\\dane\\zasob.tab", "\\dane\\zasob.tab"},
      {".\\a\\..\\zasob.tab", "\\program\\zasob.tab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Platform().FullPath(c.path), parent + c.below) << c.path;
  }
}

TEST(Win32PathTest, ProgramFolderEndsWithBackslashBesideTheProgram) {
  const std::string folder = Platform().ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\') << folder;
  EXPECT_TRUE(Platform().FileExists(folder + "ankieta_tests.exe")) << folder;
  EXPECT_EQ(Platform().FullPath(folder), folder);
}

// Paths of MAX_PATH characters or more get the "\\?\" form for the
// system's calls (which would refuse them otherwise where long paths are
// not enabled system-wide); shorter ones and those already in a prefixed
// form stay as they are.
TEST(Win32PathTest, SystemPathPrefixesPathsFromMaxPathOn) {
  // Folders and a name past MAX_PATH.
  const std::wstring deep = std::wstring(100, L'a') + L"\\" +
                            std::wstring(100, L'b') + L"\\" +
                            std::wstring(60, L'c') + L".tab";
  static_assert(MAX_PATH == 260);
  const std::wstring at_limit =
      L"C:\\" + std::wstring(MAX_PATH - 3 - 4, L'x') + L".tab";
  const std::wstring below_limit =
      L"C:\\" + std::wstring(MAX_PATH - 3 - 5, L'x') + L".tab";
  const struct {
    const char* label;
    std::wstring path;
    std::wstring system;
  } cases[] = {
      {"short drive path", L"C:\\dane\\x.tab", L"C:\\dane\\x.tab"},
      {"short share path", L"\\\\serwer\\udział\\x.tab",
       L"\\\\serwer\\udział\\x.tab"},
      {"one below MAX_PATH", below_limit, below_limit},
      {"MAX_PATH exactly", at_limit, L"\\\\?\\" + at_limit},
      {"long drive path", L"C:\\" + deep + L"x", L"\\\\?\\C:\\" + deep + L"x"},
      {"long drive path made full", L"C:/dane/../" + deep + L"/./x/../y",
       L"\\\\?\\C:\\" + deep + L"\\y"},
      {"long share path", L"\\\\serwer\\udział\\" + deep,
       L"\\\\?\\UNC\\serwer\\udział\\" + deep},
      {"already prefixed", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
      {"already prefixed share", L"\\\\?\\UNC\\serwer\\u\\" + deep,
       L"\\\\?\\UNC\\serwer\\u\\" + deep},
      {"device form", L"\\\\.\\C:\\" + deep, L"\\\\.\\C:\\" + deep},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(win32::SystemPath(c.path)), Utf8(c.system)) << c.label;
  }
}

// A relative path is long or short by its full form: an output's bare name
// in a deep current folder, an input's joined to a deep program folder.
TEST(Win32PathTest, SystemPathOfRelativePathsIsByTheirFullForm) {
  TempDir dir;
  ScopedCurrentDir cwd(dir.path());
  const std::wstring current = std::filesystem::current_path().wstring();
  const std::wstring deep =
      std::wstring(150, L'a') + L"\\" + std::wstring(150, L'b') + L"\\";
  EXPECT_EQ(Utf8(win32::SystemPath(L"raport.txt")), "raport.txt");
  EXPECT_EQ(Utf8(win32::SystemPath(deep + L"raport.txt")),
            Utf8(L"\\\\?\\" + current + L"\\" + deep + L"raport.txt"));
  const std::string resolved = ResolveInputPath(
      Platform(), "dane\\..\\zasob.tab", Utf8(current + L"\\" + deep));
  EXPECT_EQ(resolved, Utf8(current + L"\\" + deep + L"zasob.tab"));
  EXPECT_EQ(Utf8(win32::SystemPath(win32::Widen(resolved))),
            "\\\\?\\" + resolved);
}

// A county's network share is often deep: files in a folder whose full path
// is past MAX_PATH are found, read and replaced, and messages name them as
// the user gave them, without the prefix.
TEST(Win32LongPathTest, FilesPastMaxPathAreFoundReadAndReplaced) {
  TempDir dir;
  std::wstring folder = dir.path().wstring();
  for (const wchar_t letter : {L'k', L'l', L'm'}) {
    folder += L"\\" + std::wstring(100, letter);
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr))
        << GetLastError();
  }
  const std::string base = Utf8(folder) + "\\";
  ASSERT_GT(base.size(), 300u);
  const std::string table = base + "Dane_ANKIETA.tab";
  WriteFileAtomically(Platform(), table, "earlier");
  WriteFileAtomically(Platform(), table, "LP\r\n");
  EXPECT_TRUE(Platform().FileExists(table));
  EXPECT_FALSE(Platform().FileExists(base + "brak.tab"));
  EXPECT_EQ(Platform().ReadFile(table)->bytes(), "LP\r\n");
  EXPECT_EQ(LongNames(folder), std::vector<std::string>{"Dane_ANKIETA.tab"});
  ExpectSystemMessage(ErrorOf([&] { Platform().ReadFile(base + "brak.tab"); }),
                      "Cannot open file \"" + base + "brak.tab\". ");
  const std::string resolved =
      ResolveInputPath(Platform(), "Dane_ANKIETA.tab", base);
  EXPECT_EQ(resolved, table);
  EXPECT_TRUE(Platform().FileExists(resolved));
}

TEST(Win32FileTest, FileExistsOnlyForFiles) {
  TempDir dir;
  dir.Write("zasob.tab", "x");
  std::filesystem::create_directory(dir.path() / "folder.tab");
  std::ofstream(FromUtf8(Utf8(dir.path()) + "\\Łódź.tab")) << "x";
  const std::string base = Utf8(dir.path()) + "\\";
  static const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"zasob.tab", true},   {"Łódź.tab", true},     {"ŁÓDŹ.TAB", true},
      {"folder.tab", false}, {"missing.tab", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Platform().FileExists(base + c.name), c.exists) << c.name;
  }
  EXPECT_FALSE(Platform().FileExists(""));
}

// ---- Reading ---------------------------------------------------------------

TEST(Win32ReadFileTest, ReadsEveryByteUnchanged) {
  TempDir dir;
  const std::string bytes("NUMER\tOPERAT\r\n\xA3\xF3\x64\x9F\0\r\r\n\xFF", 20);
  dir.Write("zasob.tab", bytes);
  EXPECT_EQ(Platform().ReadFile(Utf8(dir.path() / "zasob.tab"))->bytes(),
            bytes);

  const std::string polish = Utf8(dir.path()) + "\\żółty zasób.tab";
  std::ofstream(FromUtf8(polish), std::ios::binary) << "abc";
  EXPECT_EQ(Platform().ReadFile(polish)->bytes(), "abc");

  dir.Write("empty.tab", "");
  EXPECT_EQ(Platform().ReadFile(Utf8(dir.path() / "empty.tab"))->bytes(), "");
}

TEST(Win32ReadFileTest, UnopenableFilesNameTheirFullPath) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder.tab");
  ScopedCurrentDir cwd(dir.path());
  const std::string base = Utf8(std::filesystem::current_path()) + "\\";
  static const struct {
    const char* label;
    const char* path;  // relative to the current folder
    const char* full;  // the same, made full
  } cases[] = {
      {"missing file", "brak.tab", "brak.tab"},
      {"missing folder", "brak\\zasob.tab", "brak\\zasob.tab"},
      {"a folder", ".\\folder.tab", "folder.tab"},
      {"Polish name", "żółw.tab", "żółw.tab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectSystemMessage(ErrorOf([&] { Platform().ReadFile(c.path); }),
                        "Cannot open file \"" + base + c.full + "\". ");
  }
}

TEST(Win32ReadFileTest, FileOpenForWritingElsewhereCannotBeOpened) {
  TempDir dir;
  const std::string path = dir.Write("kontur.tab", "OPERAT\r\n");
  {
    // Another program reading it is no obstacle.
    std::ifstream reader(FromUtf8(path), std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ(Platform().ReadFile(path)->bytes(), "OPERAT\r\n");
  }
  std::ofstream writer(FromUtf8(path), std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  ExpectSystemMessage(ErrorOf([&] { Platform().ReadFile(path); }),
                      "Cannot open file \"" + path + "\". ");
}

// ---- Writing ---------------------------------------------------------------

TEST(Win32WriteFileTest, CreatesAndReplacesWholeFiles) {
  TempDir dir;
  const std::string path = Utf8(dir.path() / "Dane_ANKIETA.tab");
  static const struct {
    const char* label;
    std::string bytes;
  } steps[] = {
      {"new file", std::string("LP\tOPERAT\r\n1\t\xC5\x81\xC3\xB3\r\n")},
      {"longer replaced by shorter", "LP\r\n"},
      {"empty content", ""},
      {"content with NUL", std::string("a\0b", 3)},
  };
  for (const auto& step : steps) {
    WriteFileAtomically(Platform(), path, step.bytes);
    EXPECT_EQ(dir.Read("Dane_ANKIETA.tab"), step.bytes) << step.label;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Dane_ANKIETA.tab"})
        << step.label << ": the temporary file must not stay behind";
  }
}

// A file written in pieces is their bytes in order; when the pieces cannot
// all be made, the earlier file stays and no temporary file is left.
TEST(Win32WriteFileTest, PiecesAreJoinedOrEarlierFileKept) {
  TempDir dir;
  const std::string path = Utf8(dir.path() / "Dane_ANKIETA.tab");
  WriteFileAtomically(Platform(), path, "earlier run");
  const std::string pieces[] = {"LP\t", std::string(300000, 'x'), "\r\n"};
  for (const bool fails : {true, false}) {
    const std::optional<std::string> message = ErrorOf([&] {
      const std::unique_ptr<ReplacingFile> file =
          Platform().NewReplacingFile(path);
      for (std::size_t given = 0; given < 3; ++given) {
        if (fails && given == 2) throw Error("Out of memory");
        file->Append(pieces[given]);
      }
      file->Commit();
    });
    EXPECT_EQ(
        fails ? std::optional<std::string>("Out of memory") : std::nullopt,
        message);
    EXPECT_EQ(fails ? "earlier run" : pieces[0] + pieces[1] + pieces[2],
              dir.Read("Dane_ANKIETA.tab"));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Dane_ANKIETA.tab"});
  }
}

// The new file is marked for deletion until its commit: a run ended
// outright while it writes (from the Task Manager, at shutdown) leaves the
// earlier file and nothing else, as the system removes the new one with the
// process.
TEST(Win32WriteFileTest, ProcessEndedWhileWritingLeavesOnlyTheEarlierFile) {
  // The death test's child runs the test again from its start (Windows has
  // no fork), so the folder has a name that both come to.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "ankieta-test-ended-writing";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const std::string path = Utf8(folder / "Dane_ANKIETA.tab");
  std::ofstream(folder / "Dane_ANKIETA.tab", std::ios::binary) << "earlier run";
  EXPECT_EXIT(
      {
        const std::unique_ptr<ReplacingFile> file =
            Platform().NewReplacingFile(path);
        file->Append(std::string(1 << 20, 'x'));
        TerminateProcess(GetCurrentProcess(), 7);
      },
      ::testing::ExitedWithCode(7), "");
  std::ifstream earlier(folder / "Dane_ANKIETA.tab", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}),
            "earlier run");
  earlier.close();
  EXPECT_EQ(Names(folder), std::vector<std::string>{"Dane_ANKIETA.tab"});
  std::filesystem::remove_all(folder);
}

TEST(Win32WriteFileTest, RelativeNameLandsInCurrentFolder) {
  TempDir dir;
  ScopedCurrentDir cwd(dir.path());
  WriteFileAtomically(Platform(), "raport.txt", "\xEF\xBB\xBF");
  EXPECT_EQ(dir.Read("raport.txt"), "\xEF\xBB\xBF");
  WriteFileAtomically(Platform(), "żółw.txt", "x");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / FromUtf8("żółw.txt")));
}

// Makes a file read-only, and writable again when the test ends so that the
// temporary folder can be removed.
class ScopedReadOnly {
 public:
  explicit ScopedReadOnly(std::filesystem::path path) : path_(std::move(path)) {
    // On Windows the owner's write bit is the read-only attribute.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  ~ScopedReadOnly() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }

 private:
  std::filesystem::path path_;
};

TEST(Win32WriteFileTest, ReadOnlyFileIsRefusedAndKept) {
  TempDir dir;
  ScopedCurrentDir cwd(dir.path());
  dir.Write("raport.txt", "old");
  ScopedReadOnly read_only(dir.path() / "raport.txt");
  const std::string full =
      Utf8(std::filesystem::current_path()) + "\\raport.txt";
  ExpectSystemMessage(
      ErrorOf([] { WriteFileAtomically(Platform(), "raport.txt", "new"); }),
      "Cannot create file \"" + full + "\". ");
  EXPECT_EQ(dir.Read("raport.txt"), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"raport.txt"});
}

TEST(Win32WriteFileTest, UncreatableTargetsFailWithCreateMessage) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder.tab");
  const std::string base = Utf8(dir.path()) + "\\";
  static const struct {
    const char* label;
    const char* name;
  } cases[] = {
      {"missing folder", "brak\\Dane_ANKIETA.tab"},
      {"a folder of that name", "folder.tab"},
  };
  for (const auto& c : cases) {
    ExpectSystemMessage(
        ErrorOf([&] { WriteFileAtomically(Platform(), base + c.name, "x"); }),
        "Cannot create file \"" + base + c.name + "\". ");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"folder.tab"})
        << c.label;
  }
}

TEST(Win32WriteFileTest, TargetHeldOpenKeepsItsOldContent) {
  TempDir dir;
  const std::string path = dir.Write("Dane_ANKIETA.tab", "old");
  std::ifstream holder(FromUtf8(path), std::ios::binary);
  ASSERT_TRUE(holder.is_open());
  ExpectSystemMessage(
      ErrorOf([&] { WriteFileAtomically(Platform(), path, "new"); }),
      "Cannot create file \"" + path + "\". ");
  holder.close();
  EXPECT_EQ(dir.Read("Dane_ANKIETA.tab"), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Dane_ANKIETA.tab"});
}

// ---- Code pages and the console --------------------------------------------

TEST(Win32CodePageTest, PolishLocaleGivesCodePage1250) {
  const std::optional<SingleByteCodePage> table = Platform().LegacyCodePage();
  ASSERT_TRUE(table.has_value());
  static const struct {
    unsigned char byte;
    char32_t character;
  } cases[] = {
      {0x00, U'\0'},     {0x41, U'A'},      {0x80, U'\u20AC'},
      {0x81, U'\u0081'},  // undefined in 1250: the C1 control of that value
      {0x8C, U'\u015A'}, {0x9F, U'\u017A'}, {0xA3, U'\u0141'},
      {0xB9, U'\u0105'}, {0xE6, U'\u0107'}, {0xF3, U'\u00F3'},
      {0xFF, U'\u02D9'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>((*table)[c.byte]),
              static_cast<std::uint32_t>(c.character))
        << "byte 0x" << std::hex << static_cast<int>(c.byte);
  }
}

// Points standard output (the CRT descriptor and the Win32 handle, which the
// CRT keeps in step) at a file for the object's life.
class ScopedStdoutToFile {
 public:
  explicit ScopedStdoutToFile(const std::filesystem::path& file) {
    std::fflush(stdout);
    saved_ = _dup(1);
    const int fd =
        _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
               _S_IREAD | _S_IWRITE);
    _dup2(fd, 1);
    _close(fd);
  }
  ~ScopedStdoutToFile() {
    std::fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
  }

 private:
  int saved_;
};

TEST(Win32ConsoleTest, RedirectedOutputIsInAnsiCodePageWithCrLf) {
  TempDir dir;
  static const struct {
    const char* line;
    const char* bytes;
  } cases[] = {
      {"Gotowe.", "Gotowe.\r\n"},
      {"Błąd: Łódź, € 5",
       "B\xB3\xB9"
       "d: \xA3\xF3\x64\x9F, \x80 5\r\n"},
      {"", "\r\n"},
      // Characters 1250 lacks become '?', never a look-alike (best fit
      // would give n, a quotation mark, a slash).
      {"日本 – x", "?? \x96 x\r\n"},
      {"Muñoz \uFF02a\uFF02 b\u2215c", "Mu?oz ?a? b?c\r\n"},
  };
  std::string expected;
  {
    ScopedStdoutToFile redirect(dir.path() / "out.txt");
    for (const auto& c : cases) {
      Platform().WriteConsoleLine(c.line);
      expected += c.bytes;
    }
  }
  EXPECT_EQ(dir.Read("out.txt"), expected);
}

// Reads standard input (the CRT descriptor and the Win32 handle) from a file
// for the object's life.
class ScopedStdinFromFile {
 public:
  explicit ScopedStdinFromFile(const std::filesystem::path& file) {
    saved_ = _dup(0);
    const int fd = _wopen(file.c_str(), _O_RDONLY | _O_BINARY);
    _dup2(fd, 0);
    _close(fd);
  }
  ~ScopedStdinFromFile() {
    _dup2(saved_, 0);
    _close(saved_);
  }

 private:
  int saved_;
};

// Run in a terminal, the tests have a console, and a redirected handle must
// not be taken for it; under tools/test-windows.sh they have none, and the
// real console is driven by tests/e2e/console_window_test.py instead.
TEST(Win32ConsoleTest, RedirectedInputOrOutputIsNotTheConsole) {
  TempDir dir;
  dir.Write("in.txt", "\r\n");
  {
    ScopedStdinFromFile input(dir.path() / "in.txt");
    const ConsoleFacts facts = Platform().ConsoleWindow();
    EXPECT_FALSE(facts.input_is_console);
  }
  {
    ScopedStdoutToFile output(dir.path() / "out.txt");
    const ConsoleFacts facts = Platform().ConsoleWindow();
    EXPECT_FALSE(facts.output_is_console);
  }
  EXPECT_EQ(dir.Read("out.txt"), "");
}

// ---- Collation -------------------------------------------------------------

int Sign(int value) { return (value > 0) - (value < 0); }

int CompareKeys(const std::string& a, const std::string& b) {
  const int common =
      std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (common != 0) return Sign(common);
  return Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}

TEST(Win32CollatorTest, PolishOrderIgnoresCaseAndAgreesWithSortKeys) {
  static const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"a", "B", -1},      {"B", "a", 1},
      {"Łódź", "ŁÓDŹ", 0}, {"Zasób 1", "zasób 1", 0},
      {"lz", "ła", -1},    {"a", "ą", -1},
      {"ą", "b", -1},      {"z", "ż", -1},
      {"ź", "ż", -1},      {"", "a", -1},
      {"abc", "abd", -1},  {"12/2024", "7/2024", -1},
  };
  const std::unique_ptr<Collator> collator = Platform().NewCollator();
  const std::unique_ptr<Collator> clone = collator->Clone();
  for (const auto& c : cases) {
    const std::string label = std::string(c.a) + " | " + c.b;
    EXPECT_EQ(Sign(collator->Compare(c.a, c.b)), c.order) << label;
    EXPECT_EQ(Sign(clone->Compare(c.a, c.b)), c.order) << label;
    EXPECT_EQ(CompareKeys(collator->SortKey(c.a), collator->SortKey(c.b)),
              c.order)
        << label;
  }
}

TEST(Win32CollatorTest, SortKeyPrefixIsTheStartOfTheKey) {
  const std::unique_ptr<Collator> collator = Platform().NewCollator();
  const std::string key = collator->SortKey("Łódź 12/2024");
  ASSERT_GT(key.size(), 4u);
  EXPECT_NE(key.back(), '\0') << "the key's closing NUL is no part of it";
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{4},
                             key.size(), key.size() + 10}) {
    EXPECT_EQ(collator->SortKeyPrefix("Łódź 12/2024", length),
              key.substr(0, length))
        << length;
  }
}

// The system's word sort weighs the hyphen and the apostrophe apart from
// the other characters and ignores controls at the first level; the ranks
// must find that out for themselves.
TEST(Win32CollatorTest, PlainRanksLeaveOutWhatTheSystemWeighsApart) {
  const std::unique_ptr<Collator> collator = Platform().NewCollator();
  const Collator::AsciiRanks* ranks = collator->PlainRanks();
  ASSERT_NE(ranks, nullptr);
  static const char kPlain[] = "aAzZ09.,/:; \t_P";
  static const char kNotPlain[] = "-'\x01\x08\x1F\x7F";
  for (const char* p = kPlain; *p != '\0'; ++p)
    EXPECT_NE((*ranks)[static_cast<unsigned char>(*p)], 0) << "'" << *p << "'";
  for (const char* p = kNotPlain; *p != '\0'; ++p) {
    EXPECT_EQ((*ranks)[static_cast<unsigned char>(*p)], 0)
        << "character " << static_cast<int>(*p);
  }
  EXPECT_EQ((*ranks)[0], 0);
  EXPECT_EQ((*ranks)['a'], (*ranks)['A']);
  EXPECT_LT((*ranks)['9'], (*ranks)['a']);
  EXPECT_LT((*ranks)['l'], (*ranks)['m']);
  const std::unique_ptr<Collator> clone = collator->Clone();
  ASSERT_NE(clone->PlainRanks(), nullptr);
  EXPECT_EQ(*clone->PlainRanks(), *ranks);
}

// Pieces of text that the system weighs in surprising ways: the word sort's
// hyphen and apostrophe, digits, controls and ignorable characters, Polish
// letters precomposed and with combining accents, other dashes and quotes,
// expansions and fullwidth forms.
const std::string_view kWindowsPieces[] = {
    "a",
    "A",
    "b",
    "l",
    "L",
    "z",
    "s",
    "0",
    "1",
    "9",
    ".",
    "/",
    " ",
    "\t",
    "-",
    "'",
    "\x01",
    "\x1F",
    "\x7F",
    std::string_view("\0", 1),
    "\xC4\x85" /* ą */,
    "\xC4\x84" /* Ą */,
    "\xC5\x82" /* ł */,
    "\xC5\x81" /* Ł */,
    "\xC5\xBC" /* ż */,
    "\xC5\xBA" /* ź */,
    "\xC3\xB3" /* ó */,
    "\xCC\xA8" /* combining ogonek */,
    "\xCC\x81" /* combining acute */,
    "\xC3\x9F" /* ß */,
    "\xEF\xBC\xA1" /* fullwidth A */,
    "\xC2\xAD" /* soft hyphen */,
    "\xE2\x80\x8D" /* zero-width joiner */,
    "\xC2\xA0" /* no-break space */,
    "\xE2\x80\x90" /* hyphen */,
    "\xE2\x80\x93" /* en dash */,
    "\xE2\x80\x99" /* right single quotation mark */,
    "\xEF\xAC\x80" /* ligature ff */,
};

// Texts of pieces, mostly ASCII so that plain starts run long.
std::string RandomWindowsText(std::mt19937& random, int max_pieces) {
  std::uniform_int_distribution<int> length(0, max_pieces);
  std::uniform_int_distribution<std::size_t> ascii(0, 19);
  std::uniform_int_distribution<std::size_t> any(0,
                                                 std::size(kWindowsPieces) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  for (int n = length(random); n > 0; --n)
    text += kWindowsPieces[percent(random) < 75 ? ascii(random) : any(random)];
  return text;
}

// Wherever the ranks decide an order, the system's comparison gives that
// order, for texts that share starts of every length.
TEST(Win32CollatorTest, PlainRanksDecideAsTheSystemDoes) {
  const std::unique_ptr<Collator> collator = Platform().NewCollator();
  const Collator::AsciiRanks* ranks = collator->PlainRanks();
  ASSERT_NE(ranks, nullptr);
  std::mt19937 random(14);
  int decided = 0;
  for (int n = 0; n < 20000; ++n) {
    const std::string start = RandomWindowsText(random, 8);
    const std::string a = start + RandomWindowsText(random, 8);
    const std::string b = start + RandomWindowsText(random, 8);
    const int by_ranks = Collator::RankOrder(*ranks, a, b);
    if (by_ranks == 0) continue;
    ++decided;
    ASSERT_EQ(by_ranks, Sign(collator->Compare(a, b)))
        << "\"" << a << "\" vs \"" << b << "\"";
  }
  EXPECT_GT(decided, 1000);  // the ranks do decide
}

// Whole sort keys order texts as the system's comparison does wherever they
// differ, and texts it finds equal have equal keys: short texts of the
// pieces, and long ones that differ only after a long common start.
TEST(Win32CollatorTest, WholeKeysAgreeWithCompare) {
  const std::unique_ptr<Collator> collator = Platform().NewCollator();
  const std::string long_start =
      "P.1201.2024.\xC5\x81\xC3\xB3"
      "d\xC5\xBA Wielka Pracownia Geodezyjna " +
      std::string(300, 'k');
  std::mt19937 random(41);
  std::uniform_int_distribution<int> percent(0, 99);
  int equal = 0;
  for (int n = 0; n < 20000; ++n) {
    const std::string start =
        (percent(random) < 20 ? long_start : std::string()) +
        RandomWindowsText(random, 4);
    std::string a = start + RandomWindowsText(random, 6);
    std::string b = start + RandomWindowsText(random, 6);
    if (percent(random) < 10) {
      // The same text in other case.
      b = a;
      for (char& c : b)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const int by_compare = Sign(collator->Compare(a, b));
    const int by_keys = CompareKeys(collator->SortKey(a), collator->SortKey(b));
    if (by_compare == 0) {
      ++equal;
      ASSERT_EQ(by_keys, 0) << "\"" << a << "\" vs \"" << b << "\"";
    } else if (by_keys != 0) {
      ASSERT_EQ(by_keys, by_compare) << "\"" << a << "\" vs \"" << b << "\"";
    }
  }
  EXPECT_GT(equal, 1000);
}

// ---- Time ------------------------------------------------------------------

WallMillis At(int year, int month, int day, int hour, int minute,
              int second = 0, int millis = 0) {
  return (static_cast<WallMillis>(DaysFromCivil(year, month, day)) * 24 * 3600 +
          hour * 3600 + minute * 60 + second) *
             1000 +
         millis;
}

TEST(Win32ZoneTest, UtcToLocalInWarsaw) {
  static const struct {
    const char* label;
    WallMillis utc;
    WallMillis local;
  } cases[] = {
      {"winter", At(2024, 1, 15, 12, 0), At(2024, 1, 15, 13, 0)},
      {"summer", At(2024, 7, 1, 12, 0), At(2024, 7, 1, 14, 0)},
      {"last standard minute", At(2024, 3, 31, 0, 59), At(2024, 3, 31, 1, 59)},
      {"daylight saving starts", At(2024, 3, 31, 1, 0), At(2024, 3, 31, 3, 0)},
      {"first pass of 02:30", At(2024, 10, 27, 0, 30), At(2024, 10, 27, 2, 30)},
      {"daylight saving ends", At(2024, 10, 27, 1, 0), At(2024, 10, 27, 2, 0)},
      {"second pass of 02:30", At(2024, 10, 27, 1, 30),
       At(2024, 10, 27, 2, 30)},
      {"new year", At(2023, 12, 31, 23, 30), At(2024, 1, 1, 0, 30)},
      {"year 1, summer", At(1, 7, 1, 12, 0), At(1, 7, 1, 14, 0)},
      {"year 9999, winter", At(9999, 1, 15, 12, 0), At(9999, 1, 15, 13, 0)},
      {"past 9999", At(9999, 12, 31, 23, 30), At(10000, 1, 1, 0, 30)},
  };
  const TimeZone& zone = Platform().LocalZone();
  for (const auto& c : cases) {
    EXPECT_EQ(zone.UtcToLocal(c.utc), c.local) << c.label;
  }
}

TEST(Win32ZoneTest, OffsetAtLocalInWarsaw) {
  static const struct {
    const char* label;
    WallMillis local;
    std::optional<std::int32_t> offset;
  } cases[] = {
      {"winter", At(2024, 1, 15, 12, 0), 3600},
      {"summer", At(2024, 7, 1, 12, 0), 7200},
      {"before the skipped hour", At(2024, 3, 31, 1, 59, 59, 999), 3600},
      {"skipped hour starts", At(2024, 3, 31, 2, 0), std::nullopt},
      {"skipped 02:30", At(2024, 3, 31, 2, 30), std::nullopt},
      {"skipped hour ends", At(2024, 3, 31, 2, 59, 59, 999), std::nullopt},
      {"after the skipped hour", At(2024, 3, 31, 3, 0), 7200},
      {"before the repeated hour", At(2024, 10, 27, 1, 59), 7200},
      {"repeated 02:00", At(2024, 10, 27, 2, 0), 3600},
      {"repeated 02:30", At(2024, 10, 27, 2, 30), 3600},
      {"after the repeated hour", At(2024, 10, 27, 3, 0), 3600},
      {"year 1, summer", At(1, 7, 1, 12, 0), 7200},
      {"year 9999, winter", At(9999, 12, 31, 12, 0), 3600},
  };
  const TimeZone& zone = Platform().LocalZone();
  for (const auto& c : cases) {
    EXPECT_EQ(zone.OffsetAtLocal(c.local), c.offset) << c.label;
  }
}

TEST(Win32ZoneTest, TodayIsNearTheUtcDate) {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t utc_days =
      std::chrono::floor<std::chrono::days>(now).time_since_epoch().count() +
      DaysFromCivil(1970, 1, 1);
  const std::int32_t today = Platform().Today();
  EXPECT_GE(today, utc_days - 1);
  EXPECT_LE(today, utc_days + 1);
}

}  // namespace
}  // namespace ankieta
