// The console window of the program's own: when the program asks for Enter
// before it ends, and that asking changes neither its lines nor its exit
// code.

#include "app/console_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input_paths.h"
#include "memory_env.h"

namespace ankieta {
namespace {

TEST(WindowClosesWithProgramTest, AloneOnAVisibleConsoleOfItsOwn) {
  // Started from Explorer, a shortcut or the Run dialog.
  EXPECT_TRUE(WindowClosesWithProgram({1, true, true, true}));
}

TEST(WindowClosesWithProgramTest, AnyOtherConsoleIsLeftAlone) {
  // The labels give the order of the facts: process count, input on the console, output on the
  // console, window visible. The rows with 2, 3 or 4 processes have all three flags true, so the
  // count alone must decide them.
  static const struct {
    const char* label;
    ConsoleFacts facts;
  } cases[] = {
      {"no console at all (output to a file, input from NUL)",
       {0, false, false, false}},
      {"no console, even where the desktop is visible",
       {0, false, false, true}},
      {"cmd or PowerShell shares the console", {2, true, true, true}},
      {"cmd /c from a shortcut: cmd and its conhost", {3, true, true, true}},
      {"a script run by a scheduler", {4, true, true, true}},
      {"output redirected to a file", {1, true, false, true}},
      {"input redirected from a file", {1, false, true, true}},
      {"both redirected", {1, false, false, true}},
      {"a service's or a logged-off task's window no one sees",
       {1, true, true, false}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(WindowClosesWithProgram(c.facts)) << c.label;
  }
}

constexpr ConsoleFacts kOwnWindow = {1, true, true, true};
// Differs from kOwnWindow only in the process count, so a different outcome can come from nothing
// else.
constexpr ConsoleFacts kShellsWindow = {2, true, true, true};

// Exports of one approval that completes, as the office writes them.
void PutWorkedExample(testing::MemoryEnv& env) {
  // The three rows are tied by their keys: K-0007 stands here and in zasob's NUMER, and 7/2024
  // stands in zasob's OPERAT and in ksiega's. Changing one of them alone breaks the chain.
  env.files["C:\\in\\kontur.tab"] =
      "OPERAT\tDATA_ZATWIERDZENIA\r\nK-0007\t2024-05-20\r\n";
  env.files["C:\\in\\zasob.tab"] =
      "NUMER\tOPERAT\tD_PRZYJECIA\r\nK-0007\t7/2024\t2024-03-01\r\n";
  env.files["C:\\in\\ksiega.tab"] =
      "LP\tOPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM\r\n"
      "3\t7/2024\t\tx\t\t41\t2024-04-15\r\n";
}

// The paths must equal the keys set in PutWorkedExample, because MemoryEnv looks files up by the
// exact text.
const std::vector<std::string> kWorkedExampleArguments = {
    "C:\\in\\kontur.tab", "C:\\in\\zasob.tab", "C:\\in\\ksiega.tab"};

const std::vector<std::string> kSummary = {
    "Gotowe.", "Plik wynikowy: Dane_ANKIETA.tab", "Raport: raport.txt"};

TEST(KeepOwnWindowOpenTest, CompletedRunInItsOwnWindowAsksForEnterLast) {
  testing::MemoryEnv env;
  PutWorkedExample(env);
  env.console_facts = kOwnWindow;
  EXPECT_EQ(0, RunProgram(env, kWorkedExampleArguments));
  std::vector<std::string> lines = kSummary;
  lines.push_back("Naciśnij Enter, aby zamknąć okno.");
  EXPECT_EQ(lines, env.console);
  ASSERT_EQ(1u, env.waits.size());
  EXPECT_EQ(0, env.waits[0].exit_code);
  // MemoryEnv notes the console size at the wait, so 4 means the three summary lines and the
  // prompt were out before the program began to wait.
  EXPECT_EQ(4u, env.waits[0].lines_before);
  EXPECT_EQ(1u, env.written.count("Dane_ANKIETA.tab"));
}

TEST(KeepOwnWindowOpenTest, FailedRunInItsOwnWindowKeepsTheFailureLineAndCode) {
  testing::MemoryEnv env;
  env.console_facts = kOwnWindow;
  // No files are put into this environment, so the run stops at the first path with exit code 1.
  EXPECT_EQ(1, RunProgram(env, kWorkedExampleArguments));
  EXPECT_EQ((std::vector<std::string>{"Błąd: Brak pliku: C:\\in\\kontur.tab",
                                      "Naciśnij Enter, aby zamknąć okno."}),
            env.console);
  ASSERT_EQ(1u, env.waits.size());
  EXPECT_EQ(1, env.waits[0].exit_code);
  // The failure line and the prompt both precede the wait.
  EXPECT_EQ(2u, env.waits[0].lines_before);
}

TEST(KeepOwnWindowOpenTest, RunFromAShellNeitherAsksNorWaits) {
  for (const ConsoleFacts facts : {kShellsWindow, ConsoleFacts{}}) {
    testing::MemoryEnv env;
    PutWorkedExample(env);
    env.console_facts = facts;
    EXPECT_EQ(0, RunProgram(env, kWorkedExampleArguments));
    EXPECT_EQ(kSummary, env.console);
    EXPECT_TRUE(env.waits.empty());

    // A failing run without a window of its own writes its failure line and nothing more.
    testing::MemoryEnv failing;
    failing.console_facts = facts;
    EXPECT_EQ(1, RunProgram(failing, kWorkedExampleArguments));
    EXPECT_EQ(1u, failing.console.size());
    EXPECT_TRUE(failing.waits.empty());
  }
}

TEST(KeepOwnWindowOpenTest, ConsoleThatCannotBeWrittenIsNotWaitedOn) {
  // The summary's three lines go out, the fourth line fails: no one could
  // read it, so no one is asked for Enter.
  testing::MemoryEnv env;
  PutWorkedExample(env);
  env.console_facts = kOwnWindow;
  env.FailConsoleFrom(4);
  EXPECT_EQ(0, RunProgram(env, kWorkedExampleArguments));
  EXPECT_EQ(kSummary, env.console);
  EXPECT_TRUE(env.waits.empty());
}

}  // namespace
}  // namespace ankieta
