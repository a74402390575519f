/*
 * Checks the way from program arguments to input files. Three names are chosen from the arguments
 * or the defaults, each is refused for an invalid character, joined to the program folder or kept
 * as it is, and a run that meets a bad or missing path ends with one console line. The fake
 * environment supplies the program folder, the full-path step and the set of files that exist, so
 * no test here touches a real disk.
 */
#include "app/input_paths.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "memory_env.h"

namespace ankieta {
namespace {

// Makes the platform's full-path rule visible, so that the tests see which
// paths were joined to the program folder and which were left alone, the
// same on every platform.
class PathEnv : public testing::MemoryEnv {
 public:
  // The closing backslash belongs to the folder: the joined paths expected below are plain
  // concatenation, "C:\prog\" and "zasob.tab" giving "C:\prog\zasob.tab".
  std::string ProgramFolder() const override { return "C:\\prog\\"; }
  std::string FullPath(const std::string& path) const override {
    return "full(" + path + ")";
  }
  // The path is looked up exactly as it comes, so `existing` must hold the wrapped form, such as
  // full(C:\prog\kontur.tab).
  bool FileExists(const std::string& path) const override {
    return existing.count(path) != 0;
  }

  std::set<std::string> existing;
};

TEST(ResolveInputPathTest, RootedPathsAreKeptAndOthersJoined) {
  static const struct {
    const char* path;
    const char* resolved;
  } cases[] = {
      {"zasob.tab", "full(C:\\prog\\zasob.tab)"},
      {"..\\dane\\zasob.tab", "full(C:\\prog\\..\\dane\\zasob.tab)"},
      {"dane/zasob.tab", "full(C:\\prog\\dane/zasob.tab)"},
      {"", "full(C:\\prog\\)"},
      {" ", "full(C:\\prog\\ )"},
      {"C:zasob.tab", "C:zasob.tab"},
      {"C:\\dane\\x.tab", "C:\\dane\\x.tab"},
      {"\\dane\\zasob.tab", "\\dane\\zasob.tab"},
      {"/dane/zasob.tab", "/dane/zasob.tab"},
      {"\\\\server\\share\\zasob.tab", "\\\\server\\share\\zasob.tab"},
      {"\\\\?\\UNC\\server\\share\\zasob.tab",
       "\\\\?\\UNC\\server\\share\\zasob.tab"},
      {"\\\\.\\unc\\server\\x", "\\\\.\\unc\\server\\x"},
      {"\\\\?\\C:\\dane\\x.tab", "\\\\?\\C:\\dane\\x.tab"},
      // After the long prefix only a drive makes a path rooted.
      {"\\\\.\\x", "full(C:\\prog\\\\\\.\\x)"},
      {"\\\\?\\\\dane", "full(C:\\prog\\\\\\?\\\\dane)"},
      // The long UNC prefix with nothing after it roots nothing.
      {"\\\\?\\UNC\\", "full(C:\\prog\\\\\\?\\UNC\\)"},
      // The second character, not the second byte: 'ż' is two bytes.
      {"ż:x", "ż:x"},
      {"żx:", "full(C:\\prog\\żx:)"},
      {"a;b c.tab", "full(C:\\prog\\a;b c.tab)"},
  };
  PathEnv env;
  for (const auto& c : cases) {
    EXPECT_EQ(c.resolved, ResolveInputPath(env, c.path, "C:\\prog\\"))
        << "path: " << c.path;
  }
}

TEST(ResolveInputPathTest, InvalidCharactersAreRefused) {
  static const char* const cases[] = {
      "zasob*.tab",
      "zasob?.tab",
      "a|b",
      "a\tb",
      "a<b",
      "a>b",
      "a\"b",
      "C:\\x\x01y",
      "\\\\?\\a*",
      // The prefix shields only its own characters.
      "\\\\?\\UNC\\a?b",
  };
  PathEnv env;
  for (const char* path : cases) {
    try {
      ResolveInputPath(env, path, "C:\\prog\\");
      // Reached only when the call did not throw, so an accepted path fails the test instead of
      // passing silently.
      ADD_FAILURE() << "accepted: " << path;
    } catch (const Error& error) {
      EXPECT_EQ("Invalid characters in path", error.message()) << path;
    }
  }
}

// The choice is all or nothing: two arguments do not replace the first two defaults but are
// dropped together, and whatever follows the third is ignored.
TEST(ChooseInputPathsTest, FewerThanThreeArgumentsMeanDefaults) {
  static const struct {
    std::vector<std::string> arguments;
    std::array<std::string, 3> paths;
  } cases[] = {
      {{}, {"kontur.tab", "zasob.tab", "ksiega.tab"}},
      {{"a"}, {"kontur.tab", "zasob.tab", "ksiega.tab"}},
      {{"a", "b"}, {"kontur.tab", "zasob.tab", "ksiega.tab"}},
      {{"a", "b", "c"}, {"a", "b", "c"}},
      {{"a", "b", "c", "d", "e"}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.paths, ChooseInputPaths(c.arguments))
        << "arguments: " << c.arguments.size();
  }
}

// The last case fixes the order of the steps: all three paths are resolved before the first one is
// looked for, so "c*.tab" is reported although a.tab is missing too.
TEST(RunProgramTest, FailuresEndAsOneLineAndExitCodeOne) {
  static const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::set<std::string> existing;
    const char* line;
  } cases[] = {
      {"first missing file reported",
       {},
       {},
       "Błąd: Brak pliku: full(C:\\prog\\kontur.tab)"},
      {"only the second of two missing files",
       {},
       {"full(C:\\prog\\kontur.tab)"},
       "Błąd: Brak pliku: full(C:\\prog\\zasob.tab)"},
      {"invalid third path wins over a missing first file",
       {"a.tab", "b.tab", "c*.tab"},
       {},
       "Błąd: Invalid characters in path"},
  };
  for (const auto& c : cases) {
    PathEnv env;
    env.existing = c.existing;
    EXPECT_EQ(1, RunProgram(env, c.arguments)) << c.label;
    // The whole console is compared, so a second line, for instance one for another missing file,
    // would fail as well.
    EXPECT_EQ(std::vector<std::string>{c.line}, env.console) << c.label;
  }
}

}  // namespace
}  // namespace ankieta
