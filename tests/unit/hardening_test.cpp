// The arithmetic ends of a whole run: day counts across the full calendar
// (01.01.0001 to 31.12.9999 and the day past it that an ISO 24:00 reaches),
// waiting times from both ends to today, and running numbers read at the
// 32-bit limits. Runs in memory with the real zone of the process
// (Europe/Warsaw under ctest) and today fixed to 2024-05-02.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "memory_env.h"
#include "platform/platform.h"
#include "survey/generate_survey.h"

namespace ankieta {
namespace {

using testing::MemoryEnv;

// Runs on one accepted operat, one approval of it and the given survey
// table; returns the output table's data rows, fields split at tabs.
std::vector<std::vector<std::string>> RunOne(std::string_view acceptance,
                                             std::string_view approval,
                                             std::string_view ksiega) {
  MemoryEnv env;
  env.files["zasob.tab"] = "NUMER\tOPERAT\tD_PRZYJECIA\r\nK-1\t1/2024\t" +
                           std::string(acceptance) + "\r\n";
  env.files["kontur.tab"] =
      "OPERAT\tDATA_ZATWIERDZENIA\r\nK-1\t" + std::string(approval) + "\r\n";
  env.files["ksiega.tab"] = std::string(ksiega);
  GenerateSurvey(env, "kontur.tab", "zasob.tab", "ksiega.tab");

  std::vector<std::vector<std::string>> rows;
  const std::string& table = env.written.at("Dane_ANKIETA.tab");
  std::size_t start = table.find("\r\n") + 2;  // past the header
  while (start < table.size()) {
    const std::size_t end = table.find("\r\n", start);
    std::vector<std::string> fields;
    std::size_t field_start = start;
    while (true) {
      const std::size_t tab = table.find('\t', field_start);
      if (tab == std::string::npos || tab > end) {
        fields.push_back(table.substr(field_start, end - field_start));
        break;
      }
      fields.push_back(table.substr(field_start, tab - field_start));
      field_start = tab + 1;
    }
    rows.push_back(fields);
    start = end + 2;
  }
  return rows;
}

constexpr char kHeader[] =
    "LP\tOPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM\r\n";

// Output columns: LP, OPERAT, B1_2, B2_1, B2_2, B3_4, KSIEGA_D_DOKUM,
// ZASOB_D_PRZYJ_OPER, KONTUR_D_ZATW_OPER.
TEST(DayCountRangeTest, NewRowAcrossTheWholeCalendar) {
  // 01.01.0001 is day -693593 and 31.12.9999 day 2958465 since 1899-12-30;
  // today is 45414.
  static const struct {
    const char* label;
    const char* acceptance;
    const char* approval;
    std::vector<std::string> row;
  } cases[] = {
      {"first day to last day",
       "01.01.0001",
       "31.12.9999",
       {"1", "1/2024", "3652058", "", "", "", "", "01.01.0001", "31.12.9999"}},
      // 31.12.1899 is day 1, the earliest approval that counts.
      {"last day to the earliest approval",
       "31.12.9999",
       "31.12.1899",
       {"1", "1/2024", "-2958464", "", "", "", "", "31.12.9999", "31.12.1899"}},
      // An approval dated before 30.12.1899 is no approval: the operat
      // waits, and the date is still written.
      {"approval on the first day",
       "31.12.9999",
       "01.01.0001",
       {"1", "1/2024", "", "", "", "-2913051", "", "31.12.9999", "01.01.0001"}},
      // An ISO date is UTC midnight, 01:24 local time (Warsaw's mean solar
      // time) on 01.01.0001. Before 1899 the time of day is added to a
      // negative day, so the whole day is the day after: 02.01.0001.
      {"ISO ends of the calendar",
       "0001-01-01",
       "9999-12-31T12:00",
       {"1", "1/2024", "3652057", "", "", "", "", "02.01.0001", "31.12.9999"}},
      // 24:00 on the last day is midnight of 01.01.10000 in UTC; Warsaw
      // time is an hour later, still that day.
      {"approval past the last day",
       "01.01.0001",
       "9999-12-31T24:00",
       {"1", "1/2024", "3652059", "", "", "", "", "01.01.0001", "01.01.10000"}},
      {"waiting since the first day",
       "01.01.0001",
       "",
       {"1", "1/2024", "", "", "", "739007", "", "01.01.0001", ""}},
      {"waiting for the last day",
       "31.12.9999",
       "",
       {"1", "1/2024", "", "", "", "-2913051", "", "31.12.9999", ""}},
  };
  for (const auto& c : cases) {
    const auto rows = RunOne(c.acceptance, c.approval,
                             std::string(kHeader) + "0\t0/2024\r\n");
    ASSERT_EQ(2u, rows.size()) << c.label;
    EXPECT_EQ(c.row, rows[1]) << c.label;
  }
}

TEST(DayCountRangeTest, DocumentDateAcrossTheWholeCalendar) {
  static const struct {
    const char* label;
    const char* document;
    const char* approval;
    const char* b2_2;
  } cases[] = {
      {"first day to last day", "01.01.0001", "31.12.9999", "3652058"},
      {"last day to the earliest approval", "31.12.9999", "31.12.1899",
       "-2958464"},
      {"first day to the day past the last", "01.01.0001", "9999-12-31T24:00",
       "3652059"},
  };
  for (const auto& c : cases) {
    const std::string ksiega =
        std::string(kHeader) + "7\t1/2024\t\tx\t\t41\t" + c.document + "\r\n";
    const auto rows = RunOne("2024-03-01", c.approval, ksiega);
    ASSERT_EQ(1u, rows.size()) << c.label;
    EXPECT_EQ(c.b2_2, rows[0][4]) << c.label;
    EXPECT_EQ("", rows[0][5]) << c.label;  // B3_4 emptied on approval
  }
}

TEST(RunningNumberLimitTest, NewRowNumberFromLpAtTheLimits) {
  static const struct {
    const char* label;
    const char* lp;
    const char* next;
  } cases[] = {
      {"largest decimal", "2147483647", "2147483648"},
      {"largest by hexadecimal", "$7FFFFFFF", "2147483648"},
      {"all bits set is -1 and never raises MaxLP", "$FFFFFFFF", "1"},
      {"smallest number", "-2147483648", "1"},
      {"one past 32 bits is no number", "2147483648", "1"},
      {"nine hexadecimal digits are no number", "$100000000", "1"},
  };
  for (const auto& c : cases) {
    const std::string ksiega = std::string(kHeader) + c.lp + "\t0/2024\r\n";
    const auto rows = RunOne("2024-03-01", "2024-05-20", ksiega);
    ASSERT_EQ(2u, rows.size()) << c.label;
    EXPECT_EQ(c.lp, rows[0][0]) << c.label;  // passes through unchanged
    EXPECT_EQ(c.next, rows[1][0]) << c.label;
  }
}

}  // namespace
}  // namespace ankieta
