/*
 * Runs GenerateSurvey whole on exports held in a MemoryEnv and compares the output files byte for
 * byte. An approval is looked up in the acceptance register; the record found names the operat
 * whose survey row is updated or appended, and register lines left unused go to the report. The
 * table-driven cases are RunCases: CheckCases adds the common headers, and RunSurvey gives each
 * case a new environment. Tests that need failures, call counts or the separate appends of a file
 * set up their own. The expected waiting days rest on the fixed today of MemoryEnv, 02.05.2024.
 */
#include "survey/generate_survey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/workers.h"
#include "memory_env.h"
#include "platform/platform.h"
#include "survey/output_stage.h"
#include "whole_outputs.h"

namespace ankieta {
namespace {

using testing::MemoryEnv;

// Every '\n' of text as CR LF, the line end of the output files.
std::string CrLf(std::string_view text) {
  std::string result;
  for (char c : text) {
    // The text must hold bare '\n' only: a CR LF already in it would come out as CR CR LF.
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// The report begins with this mark even when it has no lines; the survey table is written without
// one.
constexpr char kBom[] = "\xEF\xBB\xBF";
// Carries its own CR LF, so an expected report must not go through CrLf as well. In UTF-8, E2 80
// 93 is the en dash and C5 82 is ł.
constexpr char kUnused[] =
    " \xE2\x80\x93 operat nie zosta\xC5\x82 wykorzystany.\r\n";

std::string Report(const std::vector<std::string>& lines) {
  // The lines must be given in the order the report should have, as nothing is sorted here.
  std::string report = kBom;
  for (const std::string& line : lines) report += line + kUnused;
  return report;
}

const std::string kZasobHeader = "NUMER\tOPERAT\tD_PRZYJECIA\tUWAGI\tWYK\n";
const std::string kKonturHeader = "OPERAT\tDATA_ZATWIERDZENIA\n";
// Left without a line end so that kIn can close it and kOut, or a test's own header, can add
// columns. The strings built from it must stay below it: constants of one source file are
// initialised in the order they are defined.
const std::string kKsiega =
    "LP\tOPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM";
// The columns the run adds after the survey's own. With the seven of kKsiega they make nine, so a
// full row that no approval touches gains two empty fields at its end.
const std::string kDates = "\tZASOB_D_PRZYJ_OPER\tKONTUR_D_ZATW_OPER\n";
const std::string kOut = kKsiega + kDates;
const std::string kIn = kKsiega + "\n";

struct RunOutput {
  std::string survey;
  std::string report;
  std::vector<std::string> console;
};

RunOutput RunSurvey(const std::string& zasob, const std::string& kontur,
                    const std::string& ksiega) {
  MemoryEnv env;
  env.files = {
      {"zasob.tab", zasob}, {"kontur.tab", kontur}, {"ksiega.tab", ksiega}};
  // The approvals come before the register here, the other way round than in RunSurvey's own
  // parameters. All are plain strings, so a swap would still compile.
  GenerateSurvey(env, "kontur.tab", "zasob.tab", "ksiega.tab");
  // at() throws if an output was not put in place, so such a run fails the test instead of
  // comparing an empty text.
  return {env.written.at("Dane_ANKIETA.tab"), env.written.at("raport.txt"),
          env.console};
}

TEST(GenerateSurveyTest, WorkedExampleByteForByte) {
  // B2_1 is filled, so the 35 days from 15.04 to 20.05 go to B2_2, and the 41 in B3_4 is emptied.
  // The added dates are written as dd.mm.yyyy, while the row's own document date keeps the form it
  // was read in. The one register line is used, which leaves the report with its mark alone.
  const RunOutput out =
      RunSurvey("NUMER\tOPERAT\tD_PRZYJECIA\r\nK-0007\t7/2024\t2024-03-01\r\n",
                "OPERAT\tDATA_ZATWIERDZENIA\r\nK-0007\t2024-05-20\r\n",
                "LP\tOPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM\r\n"
                "3\t7/2024\t\tx\t\t41\t2024-04-15\r\n");
  EXPECT_EQ(out.survey,
            "LP\tOPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM\t"
            "ZASOB_D_PRZYJ_OPER\tKONTUR_D_ZATW_OPER\r\n"
            "3\t7/2024\t\tx\t35\t\t2024-04-15\t01.03.2024\t20.05.2024\r\n");
  EXPECT_EQ(out.report, "\xEF\xBB\xBF");
  EXPECT_EQ(out.console, (std::vector<std::string>{
                             "Gotowe.", "Plik wynikowy: Dane_ANKIETA.tab",
                             "Raport: raport.txt"}));
}

// Every waiting operat counts to the same today, even in a run that passes
// midnight: the date is asked once.
TEST(GenerateSurveyTest, TodayIsTakenOnce) {
  MemoryEnv env;
  env.files["zasob.tab"] =
      "NUMER\tOPERAT\tD_PRZYJECIA\nA\tX\t10.01.2024\nB\tY\t10.01.2024\n";
  // Three approvals without a date each count to today, two of them for the same operat. The
  // survey has no rows, so the first two append theirs and the third comes back to a row made in
  // the same run.
  env.files["kontur.tab"] = "OPERAT\tDATA_ZATWIERDZENIA\nA\t\nB\t\nA\t\n";
  env.files["ksiega.tab"] = "OPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM\n";
  GenerateSurvey(env, "kontur.tab", "zasob.tab", "ksiega.tab");
  EXPECT_EQ(env.today_calls.load(), 1);
}

struct RunCase {
  const char* label;
  std::string zasob;   // data lines of zasob.tab (header kZasobHeader)
  std::string kontur;  // data lines of kontur.tab (header kKonturHeader)
  std::string ksiega;  // the whole ksiega.tab
  std::string survey;  // the expected Dane_ANKIETA.tab, '\n' for CR LF
  std::vector<std::string> report;  // the register lines of raport.txt
};

// The survey table is passed whole, as its header differs between cases; the other two exports get
// theirs here. Console lines are not compared.
void CheckCases(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.label);
    const RunOutput out =
        RunSurvey(kZasobHeader + c.zasob, kKonturHeader + c.kontur, c.ksiega);
    EXPECT_EQ(out.survey, CrLf(c.survey));
    EXPECT_EQ(out.report, Report(c.report));
  }
}

// Today is 02.05.2024; the register's operat X was accepted on 10.01.2024,
// so it has waited 113 days, and an approval on 10.03.2024 counts 60.
TEST(GenerateSurveyTest, WorkedExampleVariantsAndMatching) {
  // In the first case 01.03 to 20.05 gives 80 days in the new row, numbered 4 after the 3 already
  // there; without an approval date, 01.03 to today gives 62 in B3_4. Where NUMER wins, approval A
  // takes the record of operat X, and the register line of B still leaves the report, because its
  // OPERAT field names the surveyed operat A. With two approvals, the first appends row 6 with the
  // days waited, and the second finds that row, sets B1_2 to 70 and empties B3_4.
  CheckCases({
      {"another operat in the survey: a new row",
       "K-0007\t7/2024\t2024-03-01\n",
       "K-0007\t2024-05-20\n",
       kIn + "3\t8/2024\t\tx\t\t41\t2024-04-15\n",
       kOut + "3\t8/2024\t\tx\t\t41\t2024-04-15\t\t\n"
              "4\t7/2024\t80\t\t\t\t\t01.03.2024\t20.05.2024\n",
       {}},
      {"approval without a date: the days waited",
       "K-0007\t7/2024\t2024-03-01\n",
       "K-0007\t\n",
       kIn + "3\t7/2024\t\tx\t\t41\t2024-04-15\n",
       kOut + "3\t7/2024\t\tx\t\t62\t2024-04-15\t01.03.2024\t\n",
       {}},
      {"NUMER wins over OPERAT; the record's operat gets the row",
       "A\tX\t10.01.2024\nB\tA\t10.02.2024\n",
       "A\t10.03.2024\n",
       kIn + "1\tA\t\t\t\t\t\n2\tX\t\t\t\t\t\n",
       kOut + "1\tA\t\t\t\t\t\t\t\n2\tX\t60\t\t\t\t\t10.01.2024\t10.03.2024\n",
       {}},
      {"matched by NUMER: a row for the record's operat is appended",
       "A\tX\t10.01.2024\n",
       "A\t10.03.2024\n",
       kIn + "1\tA\t\t\t\t\t\n",
       kOut + "1\tA\t\t\t\t\t\t\t\n2\tX\t60\t\t\t\t\t10.01.2024\t10.03.2024\n",
       {}},
      {"keys are trimmed on both sides",
       " N \t X \t10.01.2024\n",
       "  N\t10.03.2024\n",
       kIn + "1\t  X \t\t\t\t\t\n",
       kOut + "1\t  X \t60\t\t\t\t\t10.01.2024\t10.03.2024\n",
       {}},
      {"operat in other letter case: a new row",
       "N\tX\t10.01.2024\n",
       "N\t10.03.2024\n",
       kIn + "1\tx\t\t\t\t\t\n",
       kOut + "1\tx\t\t\t\t\t\t\t\n2\tX\t60\t\t\t\t\t10.01.2024\t10.03.2024\n",
       {}},
      {"two survey rows of one operat: the later is updated",
       "N\tX\t10.01.2024\n",
       "N\t10.03.2024\n",
       kIn + "1\tX\t\t\t\t\t\n2\tX\t\t\t\t\t\n",
       kOut + "1\tX\t\t\t\t\t\t\t\n2\tX\t60\t\t\t\t\t10.01.2024\t10.03.2024\n",
       {}},
      {"two approvals: the second updates the row the first appended",
       "N\tX\t10.01.2024\n",
       "N\t\nN\t20.03.2024\n",
       kIn + "5\tY\t\t\t\t\t\n",
       kOut + "5\tY\t\t\t\t\t\t\t\n6\tX\t70\t\t\t\t\t10.01.2024\t20.03.2024\n",
       {}},
      {"an approval before the acceptance counts negative",
       "N\tX\t10.01.2024\n",
       "N\t05.01.2024\n",
       kIn + "1\tX\t\t\t\t\t\n",
       kOut + "1\tX\t-5\t\t\t\t\t10.01.2024\t05.01.2024\n",
       {}},
      {"an approval with empty operat matches the empty NUMER",
       "\tE\t10.01.2024\n",
       "  \t10.03.2024\n",
       kIn + "1\tY\t\t\t\t\t\n",
       kOut + "1\tY\t\t\t\t\t\t\t\n2\tE\t60\t\t\t\t\t10.01.2024\t10.03.2024\n",
       {}},
  });
}

// One register record and one row per case, so that a difference comes from the cell or date being
// varied. An approval without a date writes the days waited to B3_4 only if B1_2 and B2_2 are both
// empty, and a space counts as filled. A dated one empties B3_4 in any case; its count goes to
// B1_2 from the acceptance day if B2_1 is empty, otherwise to B2_2 from the document date.
TEST(GenerateSurveyTest, DayCountRules) {
  const std::string zasob = "N\tX\t10.01.2024\n";
  const std::string approved = "N\t10.03.2024\n";
  const std::string waiting = "N\t\n";
  // With this eighth column the document date comes from it and no longer from KSIEGA_D_DOKUM.
  // Left empty it gives no date, so B2_2 keeps its 8 although KSIEGA_D_DOKUM holds 01.03.2024;
  // filled with 05.03.2024 it gives 5. The added dates move one place to the right.
  const std::string zgl = kKsiega + "\tKSIEGA_D_ZGL";
  // Days are counted from 30.12.1899, so that date is day 0 and is treated as no date at all,
  // while 29.12.1899 is day -1: its text is written, yet the operat still counts as waiting. An
  // unreadable or empty document date leaves B2_2 at 8 but B3_4 is emptied all the same. In the
  // long row, a and b stand in the places of the two added columns and are overwritten; only c,
  // past them, stays.
  CheckCases({
      {"waiting with empty counts: the days waited",
       zasob,
       waiting,
       kIn + "1\tX\t\t\t\t3\t\n",
       kOut + "1\tX\t\t\t\t113\t\t10.01.2024\t\n",
       {}},
      {"waiting with B1_2 filled: only the dates change",
       zasob,
       waiting,
       kIn + "1\tX\t7\t\t\t3\t\n",
       kOut + "1\tX\t7\t\t\t3\t\t10.01.2024\t\n",
       {}},
      {"waiting with a space in B1_2: filled",
       zasob,
       waiting,
       kIn + "1\tX\t \t\t\t3\t\n",
       kOut + "1\tX\t \t\t\t3\t\t10.01.2024\t\n",
       {}},
      {"waiting with a space in B2_2: filled",
       zasob,
       waiting,
       kIn + "1\tX\t\t\t \t3\t\n",
       kOut + "1\tX\t\t\t \t3\t\t10.01.2024\t\n",
       {}},
      {"dated 30.12.1899: not approved, no approval text",
       zasob,
       "N\t30.12.1899\n",
       kIn + "1\tX\t\t\t\t\t\n",
       kOut + "1\tX\t\t\t\t113\t\t10.01.2024\t\n",
       {}},
      {"dated before 1900: not approved, the date written",
       zasob,
       "N\t29.12.1899\n",
       kIn + "1\tX\t\t\t\t\t\n",
       kOut + "1\tX\t\t\t\t113\t\t10.01.2024\t29.12.1899\n",
       {}},
      {"approved with B2_1 empty: B1_2 counts, B3_4 emptied",
       zasob,
       approved,
       kIn + "1\tX\t7\t\t8\t9\t01.03.2024\n",
       kOut + "1\tX\t60\t\t8\t\t01.03.2024\t10.01.2024\t10.03.2024\n",
       {}},
      {"approved with B2_1: B2_2 from the document date",
       zasob,
       approved,
       kIn + "1\tX\t7\tx\t8\t9\t01.03.2024\n",
       kOut + "1\tX\t7\tx\t9\t\t01.03.2024\t10.01.2024\t10.03.2024\n",
       {}},
      {"approved with a space in B2_1: filled",
       zasob,
       approved,
       kIn + "1\tX\t\t \t\t9\t01.03.2024\n",
       kOut + "1\tX\t\t \t9\t\t01.03.2024\t10.01.2024\t10.03.2024\n",
       {}},
      {"approved with B2_1, invalid document date",
       zasob,
       approved,
       kIn + "1\tX\t7\tx\t8\t9\tbad\n",
       kOut + "1\tX\t7\tx\t8\t\tbad\t10.01.2024\t10.03.2024\n",
       {}},
      {"approved with B2_1, empty document date",
       zasob,
       approved,
       kIn + "1\tX\t7\tx\t8\t9\t\n",
       kOut + "1\tX\t7\tx\t8\t\t\t10.01.2024\t10.03.2024\n",
       {}},
      {"document after the approval: negative B2_2",
       zasob,
       approved,
       kIn + "1\tX\t\tx\t\t\t15.03.2024\n",
       kOut + "1\tX\t\tx\t-5\t\t15.03.2024\t10.01.2024\t10.03.2024\n",
       {}},
      {"KSIEGA_D_ZGL empty: no document date",
       zasob,
       approved,
       zgl + "\n1\tX\t\tx\t8\t9\t01.03.2024\t\n",
       zgl + kDates + "1\tX\t\tx\t8\t\t01.03.2024\t\t10.01.2024\t10.03.2024\n",
       {}},
      {"KSIEGA_D_ZGL filled: the document date",
       zasob,
       approved,
       zgl + "\n1\tX\t\tx\t8\t9\t\t05.03.2024\n",
       zgl + kDates + "1\tX\t\tx\t5\t\t\t05.03.2024\t10.01.2024\t10.03.2024\n",
       {}},
      {"a short row is extended before its update",
       zasob,
       approved,
       kIn + "1\tX\n",
       kOut + "1\tX\t60\t\t\t\t\t10.01.2024\t10.03.2024\n",
       {}},
      {"a long row keeps its extra fields",
       zasob,
       approved,
       kIn + "1\tX\t\t\t\t\t\ta\tb\tc\n",
       kOut + "1\tX\t60\t\t\t\t\t10.01.2024\t10.03.2024\tc\n",
       {}},
  });
}

TEST(GenerateSurveyTest, RunningNumbersOfNewRows) {
  // The register lists N before M and the approvals M before N, so the order of the new rows shows
  // which of the two the run follows: R, approved first, comes before X.
  const std::string zasob = "N\tX\t10.01.2024\nM\tR\t10.01.2024\n";
  const std::string kontur = "M\t10.03.2024\nN\t10.03.2024\n";
  const std::string no_lp = "OPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM";
  // Both new rows without their running number. The case without LP uses the text whole; the
  // others cut it at its first line end to put a number before each row.
  const std::string rows =
      "R\t60\t\t\t\t\t10.01.2024\t10.03.2024\n"
      "X\t60\t\t\t\t\t10.01.2024\t10.03.2024\n";
  // The largest number is 7 although a smaller one follows it, and the x that is no number is
  // passed over, so the new rows get 8 and 9. From 2147483647, the largest signed 32-bit value,
  // the next must be 2147483648 and not a negative number.
  CheckCases({
      {"numbered on from the largest, in approval order",
       zasob,
       kontur,
       kIn + "7\tA\n3\tB\nx\tC\n",
       kOut +
           "7\tA\t\t\t\t\t\t\t\n3\tB\t\t\t\t\t\t\t\nx\tC\t\t\t\t\t\t\t\n"
           "8\t" +
           rows.substr(0, rows.find('\n') + 1) + "9\t" +
           rows.substr(rows.find('\n') + 1),
       {}},
      {"past the 32-bit range without wrapping",
       zasob,
       kontur,
       kIn + "2147483647\tA\n",
       kOut + "2147483647\tA\t\t\t\t\t\t\t\n2147483648\t" +
           rows.substr(0, rows.find('\n') + 1) + "2147483649\t" +
           rows.substr(rows.find('\n') + 1),
       {}},
      {"without LP no numbers",
       zasob,
       kontur,
       no_lp + "\nA\n",
       no_lp + kDates + "A\t\t\t\t\t\t\t\n" + rows,
       {}},
  });
}

// Many new rows, each updated by a later approval of its operat: the row
// index keeps finding rows as it grows, whether it holds an operat's text
// itself (short ones, up to 23 bytes) or where it lies (longer ones; the
// middle case crosses that length). A register line holding one of the
// operats as an inner field is swept; one holding a longer text is not.
TEST(GenerateSurveyTest, ManyNewRowsAreFoundAgain) {
  const struct {
    const char* label;
    // A running number of one to three digits is put after it. In the middle case 20 letters and
    // the X make 21 bytes, so the operats have 22 to 24 and fall on both sides of the 23-byte
    // limit.
    std::string prefix;
  } cases[] = {
      {"short operats", "X"},
      {"operats of 22 to 24 bytes", std::string(20, 'x') + "X"},
      {"long operats", std::string(300, 'y') + "X"},
  };
  std::vector<RunCase> runs;
  for (const auto& c : cases) {
    std::string zasob, kontur, expected = kOut + "1\tA\t\t\t\t\t\t\t\n";
    // The first pass of approvals has no dates and appends all 300 rows with their days waited.
    // They are numbered from 2, as row 1 is A, hence i + 2. The text expected is already that
    // after the second pass.
    for (int i = 0; i < 300; ++i) {
      const std::string n = std::to_string(i);
      zasob += "N" + n + "\t" + c.prefix + n + "\t10.01.2024\n";
      kontur += "N" + n + "\t\n";
      expected += std::to_string(i + 2) + "\t" + c.prefix + n +
                  "\t60\t\t\t\t\t10.01.2024\t10.03.2024\n";
    }
    // The dated pass must find each row again: a missed one would be appended a second time and
    // keep 113 in B3_4 in its first row.
    for (int i = 0; i < 300; ++i)
      kontur += "N" + std::to_string(i) + "\t10.03.2024\n";
    // The field ending in 5z begins with an operat but equals none, so this line must stay in the
    // report, while the one added next to it, ending in 5, must go. Both end in a tab because a
    // field is swept only between two tabs.
    const std::string kept = "Z\tQ\t10.01.2024\t" + c.prefix + "5z\t";
    zasob += "Z\tP\t10.01.2024\t" + c.prefix + "5\t\n" + kept + "\n";
    runs.push_back({c.label, zasob, kontur, kIn + "1\tA\n", expected, {kept}});
  }
  CheckCases(runs);
}

// Large enough for the run to cut its steps into several blocks on its
// eight workers: the reading, the look-ups of the approvals, the rows'
// groups, the collation order of the register and the output table.
// Every operat is approved by its number; rows exist for the even ones and
// are appended for the odd ones, in approval order. Some rows get a second
// approval without a date, before or after the dated one: the outcome
// depends on their order (waiting days are counted only where no count is
// yet, and a dated approval clears them), so each row's approvals must come
// to it in approval order, also to a row appended earlier in the walk.
// Register lines that hold an operat as an inner field are swept, but for
// the operat of the row appended at the very last approval.
TEST(GenerateSurveyTest, CountySizedRunOnManyWorkers) {
  // The indexes run to 24999. The 12500 even ones have rows numbered 1 to 12500, and the odd ones,
  // the last included, are appended as 12501 to 25000.
  constexpr int kOperats = 25000;  // odd count: the last one is appended
  const std::string cells = "\t60\t\t\t\t\t10.01.2024\t10.03.2024\n";
  // Dated, then a second approval without a date: the count stays, the
  // approval day goes.
  const std::string dated_first = "\t60\t\t\t\t\t10.01.2024\t\n";
  // The approvals are collected in three parts and joined below as early, main and late, which
  // sets the order in which a row gets its two: undated then dated for i % 6 == 2, dated then
  // undated for remainders 0 and 1.
  std::string zasob, early, main, late, expected = kOut;
  std::string ksiega = kIn;
  int lp = 0;
  for (int i = 0; i < kOperats; ++i) {
    const std::string n = std::to_string(i);
    zasob += "N" + n + "\tO" + n + "\t10.01.2024\t\t\n";
    if (i < kOperats - 1) main += "N" + n + "\t10.03.2024\n";
    // The 113 days these rows first get in B3_4 are cleared by the dated approval in main, so they
    // end like rows approved once. They are even and have rows already, so nothing is appended out
    // of order.
    if (i % 6 == 2) early += "N" + n + "\t\n";
    if (i % 6 == 0 || (i % 6 == 1 && i < kOperats - 1))
      late += "N" + n + "\t\n";
    if (i % 2 == 0) {
      ksiega += std::to_string(++lp) + "\tO" + n + "\n";
      expected +=
          std::to_string(lp) + "\tO" + n + (i % 6 == 0 ? dated_first : cells);
    }
  }
  // The approval of the last operat is held back to the very end, so that no match follows the one
  // that appends its row.
  const std::string kontur = early + main + late + "N" +
                             std::to_string(kOperats - 1) + "\t10.03.2024\n";
  for (int i = 1; i < kOperats; i += 2)
    expected += std::to_string(++lp) + "\tO" + std::to_string(i) +
                (i % 6 == 1 ? dated_first : cells);
  std::vector<std::string> report;
  for (int j = 0; j < 10; ++j) {
    report.push_back("U" + std::to_string(j) + "\tQ\t10.01.2024\tuwagi\t");
    zasob += report.back() + "\n";
  }
  const std::string last = "O" + std::to_string(kOperats - 1);
  // O1 is appended early and O1000 is in the survey from the start, so later matches sweep their
  // lines. The last operat becomes a survey row only with the final match, so its line stays in
  // the report. The operats of these lines begin with P and match no row, which leaves the fourth
  // field as the only reason to sweep them.
  for (const std::string& key : {std::string("O1"), std::string("O1000"), last})
    zasob += "Z\tP" + key + "\t10.01.2024\t" + key + "\t\n";
  report.push_back("Z\tP" + last + "\t10.01.2024\t" + last + "\t");
  CheckCases({{"many workers", zasob, kontur, ksiega, expected, report}});
}

TEST(GenerateSurveyTest, SweepOfRegisterLines) {
  const std::string survey_x = kIn + "1\tX\t\t\t\t\t\n";
  const std::string out_x = kOut + "1\tX\t\t\t\t\t\t\t\n";
  const std::string new_r = "2\tR\t60\t\t\t\t\t10.01.2024\t10.03.2024\n";
  // An unused line is dropped when a match happens and one of its fields, with a tab on both
  // sides, equals an operat the survey holds at that moment. X as the first or last field
  // therefore does not count. The approval "none" finds no record and so sweeps nothing, which is
  // why R's line survives it but not the approval of P. A survey operat of one space is trimmed to
  // nothing and equals the empty field between two adjacent tabs.
  CheckCases({
      {"no approval matches: nothing is swept",
       "N\tR\t10.01.2024\nM\tQ\t10.01.2024\tX\tz\n",
       "none\t10.03.2024\n",
       survey_x,
       out_x,
       {"M\tQ\t10.01.2024\tX\tz", "N\tR\t10.01.2024"}},
      {"a match sweeps lines naming a surveyed operat between tabs",
       "N\tR\t10.01.2024\nM\tQ\t10.01.2024\tX\tz\nL\tQ\t10.01.2024\tz\tX\n"
       "X\tQ\t10.01.2024\n",
       "N\t10.03.2024\n",
       survey_x,
       out_x + new_r,
       {"L\tQ\t10.01.2024\tz\tX", "X\tQ\t10.01.2024"}},
      {"a new row's operat sweeps only from the next match",
       "N\tR\t10.01.2024\nM\tQ\t10.01.2024\tR\tz\n",
       "N\t10.03.2024\nnone\t10.03.2024\n",
       survey_x,
       out_x + new_r,
       {"M\tQ\t10.01.2024\tR\tz"}},
      {"... and sweeps at the next match",
       "N\tR\t10.01.2024\nM\tQ\t10.01.2024\tR\tz\nP\tX\t10.01.2024\n",
       "N\t10.03.2024\nP\t10.03.2024\n",
       survey_x,
       kOut + "1\tX\t60\t\t\t\t\t10.01.2024\t10.03.2024\n" + new_r,
       {}},
      {"an empty survey operat sweeps lines with adjacent tabs",
       "N\tX\t10.01.2024\nM\tQ\t10.01.2024\t\tz\nK\tQ\t10.01.2024\tu\tz\n",
       "N\t10.03.2024\n",
       kIn + "1\t \t\t\t\t\t\n",
       kOut + "1\t \t\t\t\t\t\t\t\n2\tX\t60\t\t\t\t\t10.01.2024\t10.03.2024\n",
       {"K\tQ\t10.01.2024\tu\tz"}},
      {"lines differing in case share one report line, the first",
       "abc\tx\t10.01.2024\nABC\tX\t10.01.2024\n",
       "none\t\n",
       kIn + "1\tZ\n",
       kOut + "1\tZ\t\t\t\t\t\t\t\n",
       {"abc\tx\t10.01.2024"}},
      {"matching the later case variant removes the shared line",
       "abc\tx\t10.01.2024\nABC\tX\t10.01.2024\n",
       "ABC\t10.03.2024\n",
       kIn + "1\tZ\n",
       kOut + "1\tZ\t\t\t\t\t\t\t\n2\tX\t60\t\t\t\t\t10.01.2024\t10.03.2024\n",
       {}},
  });
}

// The register is in Windows-1250, which MemoryEnv gives as its code page, so this also covers
// decoding before sorting. The literals are split before the d because a hex escape would
// otherwise take it as another digit.
TEST(GenerateSurveyTest, ReportOrderAndContent) {
  // Windows-1250: \xA3\xF3d\x9F is Łódź; the report is UTF-8.
  const std::string zasob =
      "b1\tq1\t10.01.2024\nMo\tq2\t10.01.2024\n\xA3\xF3"
      "d\x9F\tq3\t10.01.2024\n"
      "A2\tq4\t10.01.2024\nLublin\tq5\t10.01.2024\nc3\tq6\t10.01.2024\n";
  // No approvals, so every register line is reported. Byte order would put b1 after Mo and Łódź
  // last; the collation ignores case here and puts Ł between L and M.
  const RunOutput sorted = RunSurvey(kZasobHeader + zasob, kKonturHeader, kIn);
  EXPECT_EQ(sorted.report,
            Report({"A2\tq4\t10.01.2024", "b1\tq1\t10.01.2024",
                    "c3\tq6\t10.01.2024", "Lublin\tq5\t10.01.2024",
                    "\xC5\x81\xC3\xB3"
                    "d\xC5\xBA\tq3\t10.01.2024",
                    "Mo\tq2\t10.01.2024"}));

  // Percent signs must come out as they are, not be taken as a format, and the spaces trimmed from
  // keys must remain in the reported line, even the field that is a single space.
  const RunOutput copied = RunSurvey(
      kZasobHeader + "%s\t%d%%\t10.01.2024\n n \t q \t10.01.2024\t \n",
      kKonturHeader, kIn);
  EXPECT_EQ(copied.report,
            "\xEF\xBB\xBF"
            " n \t q \t10.01.2024\t  \xE2\x80\x93 operat nie zosta\xC5\x82 "
            "wykorzystany.\r\n"
            "%s\t%d%%\t10.01.2024 \xE2\x80\x93 operat nie zosta\xC5\x82 "
            "wykorzystany.\r\n");
}

TEST(GenerateSurveyTest, MissingColumnsReportedInOrder) {
  // The second header lacks both B1_2 and B3_4, and only the one checked first is named. Column
  // names are matched with their letter case, and KSIEGA_D_ZGL does not stand in for a missing
  // KSIEGA_D_DOKUM.
  static const struct {
    const char* header;
    const char* missing;
  } cases[] = {
      {"LP\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM", "OPERAT"},
      {"OPERAT\tB2_1\tB2_2\tKSIEGA_D_DOKUM", "B1_2"},
      {"OPERAT\tB1_2\tB2_2\tB3_4\tKSIEGA_D_DOKUM", "B2_1"},
      {"OPERAT\tB1_2\tB2_1\tB3_4\tKSIEGA_D_DOKUM", "B2_2"},
      {"OPERAT\tB1_2\tB2_1\tB2_2\tKSIEGA_D_DOKUM", "B3_4"},
      {"OPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_ZGL", "KSIEGA_D_DOKUM"},
      {"operat\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM", "OPERAT"},
  };
  for (const auto& c : cases) {
    MemoryEnv env;
    env.files["zasob.tab"] = kZasobHeader + "N\tX\t10.01.2024\n";
    env.files["kontur.tab"] = kKonturHeader + "N\t10.03.2024\n";
    env.files["ksiega.tab"] = std::string(c.header) + "\nX\n";
    try {
      GenerateSurvey(env, "kontur.tab", "zasob.tab", "ksiega.tab");
      ADD_FAILURE() << c.header << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(),
                std::string("ksiega.tab: brak kolumny o nazwie ") + c.missing +
                    ". Plik należy wyeksportować z włączoną opcją "
                    "\"Eksportuj nazwy pól\".")
          << c.header;
    }
    // A missing column must stop the run before it asks for today, writes a file or prints a line.
    EXPECT_TRUE(env.written.empty()) << c.header;
    EXPECT_TRUE(env.console.empty()) << c.header;
    EXPECT_EQ(env.today_calls.load(), 0) << c.header;
  }
}

// A collator that cannot be made, as where the locale's rules are missing.
class NoCollatorEnv : public MemoryEnv {
 public:
  std::unique_ptr<Collator> NewCollator() const override {
    throw Error("no collator");
  }
};

// However the exports are read, of several failures the user is told the
// first in this order: the collator, the register, the approvals, the
// survey table.
TEST(GenerateSurveyTest, FailuresToldInReadingOrder) {
  const std::string no_columns = "X\n";
  const std::string zasob = kZasobHeader + "N\tX\t10.01.2024\n";
  const std::string kontur = kKonturHeader + "N\t10.03.2024\n";
  const std::string ksiega = kIn + "1\tX\n";
  const std::string kZasobColumns =
      "zasob.tab: brak wymaganych kolumn o nazwach (NUMER, OPERAT, "
      "D_PRZYJECIA). Plik należy wyeksportować z włączoną opcją \"Eksportuj "
      "nazwy pól\".";
  const std::string kKonturColumns =
      "kontur.tab: brak wymaganych kolumn o nazwach (OPERAT, "
      "DATA_ZATWIERDZENIA). Plik należy wyeksportować z włączoną opcją "
      "\"Eksportuj nazwy pól\".";
  const std::string kNoKontur =
      "Cannot open file \"kontur.tab\". No such file or directory";
  // Marks an export that is left out of the environment, so that opening it fails. An empty string
  // is a different case: the file exists and is reported as empty.
  static const std::string kMissing = "(missing)";
  const struct {
    const char* label;
    bool collator_fails;
    std::string zasob, kontur, ksiega;
    std::string message;
  } cases[] = {
      {"collator first", true, no_columns, no_columns, "", "no collator"},
      {"register before the others", false, no_columns, no_columns, "",
       kZasobColumns},
      {"register's date before unreadable approvals", false,
       kZasobHeader + "N\tX\tzle\n", kMissing, "",
       "zasob.tab: niepoprawna D_PRZYJECIA w wierszu 2 (zle)"},
      {"approvals before the survey table", false, zasob, no_columns, "",
       kKonturColumns},
      {"unreadable approvals before the survey table", false, zasob, kMissing,
       "", kNoKontur},
      {"the survey table", false, zasob, kontur, "", "ksiega.tab: plik pusty."},
  };
  for (const auto& c : cases) {
    NoCollatorEnv failing;
    MemoryEnv plain;
    // A reference, not a copy: copying into a MemoryEnv would lose the NewCollator that throws.
    MemoryEnv& env = c.collator_fails ? failing : plain;
    for (const auto& [name, bytes] :
         {std::pair{"zasob.tab", c.zasob}, std::pair{"kontur.tab", c.kontur},
          std::pair{"ksiega.tab", c.ksiega}})
      if (bytes != kMissing) env.files[name] = bytes;
    try {
      GenerateSurvey(env, "kontur.tab", "zasob.tab", "ksiega.tab");
      ADD_FAILURE() << c.label << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(c.message, error.message()) << c.label;
    }
    EXPECT_TRUE(env.written.empty()) << c.label;
  }
}

// The survey table is put in place first. If the report cannot be created, the table stays, but no
// closing message is printed.
TEST(GenerateSurveyTest, OutputStageStopsAtTheFirstFailure) {
  static const struct {
    const char* failing;
    bool survey_written;
  } cases[] = {{"Dane_ANKIETA.tab", false}, {"raport.txt", true}};
  for (const auto& c : cases) {
    MemoryEnv env;
    // Headers alone are enough to bring the run to its outputs.
    env.files = {{"zasob.tab", kZasobHeader},
                 {"kontur.tab", kKonturHeader},
                 {"ksiega.tab", kIn}};
    env.FailCreating(c.failing);
    EXPECT_THROW(GenerateSurvey(env, "kontur.tab", "zasob.tab", "ksiega.tab"),
                 Error)
        << c.failing;
    EXPECT_EQ(env.written.count("Dane_ANKIETA.tab") == 1, c.survey_written)
        << c.failing;
    EXPECT_EQ(env.written.count("raport.txt"), 0u) << c.failing;
    EXPECT_TRUE(env.console.empty()) << c.failing;
  }
}

TEST(SaveReportTest, EmptyReportIsTheByteOrderMarkAlone) {
  MemoryEnv env;
  Workers workers(8);
  SaveReport(env, workers, {});
  EXPECT_EQ(env.written.at("raport.txt"), kBom);
}

// A county's report goes to the file in pieces, each made while the one
// before is written: the pieces joined are the report, and a write that
// fails part-way leaves no report behind.
TEST(SaveReportTest, LargeReportIsWrittenInPieces) {
  std::vector<std::string> texts;
  // With up to five digits, a text has at most 49 bytes and kUnused adds 39, so a report line has
  // at most 88. That is below the 100 bytes allowed over kPieceBytes further down.
  for (int i = 0; i < 100000; ++i) {
    // A percent sign and "%s" stay as they are; Łódź in UTF-8.
    texts.push_back("P.1006.2024." + std::to_string(i) + "\tGKN.6640." +
                    std::to_string(i) + ".2024\t%s \xC5\x81\xC3\xB3" +
                    "d\xC5\xBA\t");
  }
  // These views point into texts, which must not grow or change from here on.
  const std::vector<std::string_view> lines(texts.begin(), texts.end());
  Workers workers(8);
  MemoryEnv whole;
  SaveReport(whole, workers, lines);
  EXPECT_EQ(whole.written.at("raport.txt"), Report(texts));
  EXPECT_GT(whole.appends["raport.txt"].size(), 2u);
  // Bounded in bytes: a piece ends after the line that fills it.
  for (const std::string& piece : whole.appends["raport.txt"])
    EXPECT_LE(piece.size(), kPieceBytes + 100);

  MemoryEnv failing;
  // The first append succeeds, so part of the report has been handed over when the error comes;
  // without a commit it must not appear in written.
  failing.FailWriting("raport.txt", /*append=*/2);
  EXPECT_THROW(SaveReport(failing, workers, lines), Error);
  EXPECT_EQ(failing.written.count("raport.txt"), 0u);
}

}  // namespace
}  // namespace ankieta
