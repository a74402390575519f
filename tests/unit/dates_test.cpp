/*
 * Checks how date texts become day values, how those values are cut to whole days, and how they
 * are printed again. Tables of texts go through TryParseDate with a zone of explicit rules, and
 * each result is compared with a local wall-clock time built by separate calendar arithmetic. Both
 * sides end as whole milliseconds divided by the length of a day, so the comparisons are exact and
 * use no tolerance. DayReader is held to the answers of TryParseDate itself, and random and
 * oversized texts follow the tables.
 */
#include "tables/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/platform.h"
#include "rule_zone.h"

namespace ankieta {
namespace {

using testing::DaysFromCivil;
using testing::RuleZone;

constexpr std::int64_t kDayMillis = 86400000;

// A local wall-clock value written out (test-side arithmetic).
WallMillis At(int year, int month, int day, int hour = 0, int minute = 0,
              int second = 0, int millisecond = 0) {
  // Each factor is widened before it is multiplied, as a day count such as 45306 times 86400000
  // does not fit in 32 bits. At(2024, 1, 15, 1) is 45306 days and 3600000 ms.
  return std::int64_t{DaysFromCivil(year, month, day)} * kDayMillis +
         std::int64_t{hour} * 3600000 + std::int64_t{minute} * 60000 +
         std::int64_t{second} * 1000 + millisecond;
}

// A whole day as a TDateTime.
TDateTime DayValue(int year, int month, int day) {
  // Midnight of the day, so the value has no fraction; dates before 1899-12-30 come out negative.
  return DaysFromCivil(year, month, day);
}

// The contract: values are whole milliseconds, turned into days at the end.
TDateTime Days(WallMillis millis) {
  // Both operands are whole numbers that a double holds exactly, so the division is the only
  // rounding. 45306 days and 43200000 ms give 45306.5.
  return static_cast<double>(millis) / static_cast<double>(kDayMillis);
}

// A local of 0 stands for the value 0, which the reader gives for texts it accepts without finding
// a date in them, such as 1.2.3.4.
struct GoodCase {
  const char* label;
  std::string text;
  WallMillis local;  // the value read, as a local wall-clock value
};

// The whole of TryParseDate must refuse the text: a text that fails as ISO may still be read by
// the dash or the dot form.
struct BadCase {
  const char* label;
  std::string text;
};

void ExpectGood(const TimeZone& zone, const std::vector<GoodCase>& cases) {
  for (const GoodCase& c : cases) {
    // Starts at -1, which no case expects, so a reader that returned true without storing a value
    // would be caught.
    TDateTime value = -1;
    EXPECT_TRUE(TryParseDate(c.text, zone, value))
        << c.label << ": [" << c.text << "]";
    EXPECT_EQ(Days(c.local), value) << c.label << ": [" << c.text << "]";
  }
}

void ExpectBad(const TimeZone& zone, const std::vector<BadCase>& cases) {
  // The value given by mistake is printed, since it tells which of the forms accepted the text.
  for (const BadCase& c : cases) {
    TDateTime value = -1;
    EXPECT_FALSE(TryParseDate(c.text, zone, value))
        << c.label << ": [" << c.text << "] gave " << value;
  }
}

// ---- The main cases, in a zone like Europe/Warsaw
// -----------------------------

TEST(TryParseDateTest, MainCases) {
  const RuleZone warsaw = RuleZone::Warsaw();
  // The forms differ in whose clock they mean. An ISO text without an offset is UTC, so 2024-01-15
  // becomes 01:00 in Warsaw, while 2024-01-15 10:30 with a space is local time and stays 10:30.
  // Near midnight this moves the day: 23:30 read as UTC is 00:30 on the 16th, day 45307.
  struct {
    const char* label;
    std::string text;
    bool ok;
    WallMillis local;
    std::int32_t whole_day;
  } cases[] = {
      {"empty", "", false, 0, 0},
      {"only spaces", "   ", false, 0, 0},
      {"ISO date, taken as UTC", "2024-01-15", true, At(2024, 1, 15, 1), 45306},
      {"ISO date-time without zone, next local day", "2024-01-15T23:30:00",
       true, At(2024, 1, 16, 0, 30), 45307},
      {"offset equal to local", "2024-01-15T23:30:00+01:00", true,
       At(2024, 1, 15, 23, 30), 45306},
      {"24:00", "2024-01-15T24:00", true, At(2024, 1, 16, 1), 45307},
      {"minute 60", "2024-01-15T10:60", false, 0, 0},
      {"basic calendar", "20240115", true, At(2024, 1, 15, 1), 45306},
      {"week date", "2024-W03-2", true, At(2024, 1, 16, 1), 45307},
      {"ordinal date, summer", "2024-115", true, At(2024, 4, 24, 2),
       DaysFromCivil(2024, 4, 24)},
      {"8 characters with '-' are ordinal", "2024-1-5", false, 0, 0},
      {"dash form with time", "2024-01-15 10:30", true, At(2024, 1, 15, 10, 30),
       45306},
      {"dash form, two spaces", "2024-01-15  10:30", true, At(2024, 1, 15),
       45306},
      {"dash form, seconds 05.5 read as 0", "2024-01-15 10:30:05.5", true,
       At(2024, 1, 15, 10, 30), 45306},
      {"dash form, hour 25", "2024-01-15 25:00", false, 0, 0},
      {"dash form, four date pieces", "2024-01-15-", true, 0, 0},
      {"dot form", "15.01.2024", true, At(2024, 1, 15), 45306},
      {"dot form with time", "15.01.2024 10:30:15", true,
       At(2024, 1, 15, 10, 30, 15), 45306},
      {"apostrophes", "'15.01.2024'", true, At(2024, 1, 15), 45306},
      {"four dot pieces", "1.2.3.4", true, 0, 0},
      {"two-digit year is the year 24", "15.01.24", true, At(24, 1, 15),
       DaysFromCivil(24, 1, 15)},
      {"31 February", "31.02.2024", false, 0, 0},
      {"hexadecimal month", "2024-$1-15", true, At(2024, 1, 15), 45306},
  };
  for (const auto& c : cases) {
    TDateTime value = -1;
    ASSERT_EQ(c.ok, TryParseDate(c.text, warsaw, value)) << c.label;
    // A refused text has no value to compare; the zeros in such rows only fill the places.
    if (!c.ok) continue;
    EXPECT_EQ(Days(c.local), value) << c.label;
    EXPECT_EQ(c.whole_day, WholeDay(value)) << c.label;
  }
  // Confirms that the two-digit year lies before day 0, so that case does exercise a negative
  // value.
  EXPECT_LT(DaysFromCivil(24, 1, 15), 0);
}

// ---- ISO 8601 --------------------------------------------------------------

TEST(TryParseDateTest, IsoForms) {
  // Texts without an offset move by Warsaw's own offset, one hour in winter and two in summer:
  // ordinal day 115 of 2024 is 24 April and gives 02:00, while the January dates give 01:00. Week
  // dates may fall outside the year they name: 2020 began on a Wednesday, so the Monday of its
  // week 1 is 30 December 2019.
  const std::vector<GoodCase> good = {
      {"Z", "2024-01-15T10:30:00Z", At(2024, 1, 15, 11, 30)},
      {"basic date and time", "20240115T103000Z", At(2024, 1, 15, 11, 30)},
      {"basic without seconds", "20240115T1030", At(2024, 1, 15, 11, 30)},
      {"basic seconds", "20240115T103005", At(2024, 1, 15, 11, 30, 5)},
      {"basic one-digit seconds", "20240115T10305", At(2024, 1, 15, 11, 30, 5)},
      {"extended without seconds", "2024-01-15T10:30", At(2024, 1, 15, 11, 30)},
      {"one-digit hour and minute", "2024-01-15T1:5", At(2024, 1, 15, 2, 5)},
      {"ends in T", "2024-01-15T", At(2024, 1, 15, 1)},
      {"leading -", "-2024-01-15", At(2024, 1, 15, 1)},
      {"leading - then basic", "-20240115", At(2024, 1, 15, 1)},
      {"one-digit month", "2024-1-15", At(2024, 1, 15, 1)},
      {"short year, 7 characters", "24-1-15", At(24, 1, 15, 1)},
      {"year 1", "1-1-1", At(1, 1, 1, 1)},
      {"time with trailing blank trimmed", " 2024-01-15T10:30Z\t",
       At(2024, 1, 15, 11, 30)},
      {"week, Monday by default", "2024-W03", At(2024, 1, 15, 1)},
      {"basic week", "2024W03", At(2024, 1, 15, 1)},
      {"basic week with weekday", "2024W032", At(2024, 1, 16, 1)},
      {"week, Sunday", "2024-W03-7", At(2024, 1, 21, 1)},
      {"week 1 starts in the year before", "2020-W01-1", At(2019, 12, 30, 1)},
      {"week 53, leap year from Wednesday", "2020-W53-1", At(2020, 12, 28, 1)},
      {"week 53, year from Thursday", "2015-W53-7", At(2016, 1, 3, 1)},
      {"week date with time", "2024W03T10:00Z", At(2024, 1, 15, 11)},
      {"basic ordinal", "2024115", At(2024, 4, 24, 2)},
      {"ordinal 366 in a leap year", "2024-366", At(2024, 12, 31, 1)},
      {"ordinal 365", "2023-365", At(2023, 12, 31, 1)},
      {"ordinal with leading -", "-2024-001", At(2024, 1, 1, 1)},
  };
  ExpectGood(RuleZone::Warsaw(), good);
}

TEST(TryParseDateTest, IsoFailures) {
  // Each text must fail in the later forms as well. 2024-01-15T10:60 has its dashes where the dash
  // form wants them, but its third piece, 15T10:60, is no number. Week 53 exists only in years
  // that begin on a Thursday and in leap years that begin on a Wednesday, so 2024 (Monday) and
  // 2021 (Friday) have none.
  const std::vector<BadCase> bad = {
      {"minute 60", "2024-01-15T10:60"},
      {"hour 25", "2024-01-15T25:00"},
      {"24 with minute 60", "2024-01-15T24:60"},
      {"second 61", "2024-01-15T10:30:61"},
      {"no minute", "2024-01-15T10"},
      {"':' after minutes, no digits", "2024-01-15T10:30:"},
      {"':' in the offset only, basic clock", "20240115T1030+01:00"},
      {"offset ':' without minutes", "2024-01-15T10:30:00+01:"},
      {"sign without hours", "2024-01-15T10:30:00+"},
      {"11 fraction digits", "2024-01-15T10:30:00.12345678901+01:00"},
      {"offset after Z", "2024-01-15T10:30:00Z+01:00"},
      {"Z after offset", "2024-01-15T10:30:00+01:00Z"},
      {"lower-case t", "2024-01-15t10:30"},
      {"no date part", "T10:30"},
      {"30 February", "2024-02-30"},
      {"29 February, common year", "2023-02-29"},
      {"month 13", "2024-13-01"},
      {"year 0", "0000-01-01"},
      {"year 10000", "10000-01-01"},
      {"ordinal 366, common year", "2023-366"},
      {"ordinal 367", "2024-367"},
      {"ordinal 0", "2024-000"},
      {"week 0", "2024-W00"},
      {"week 54", "2024-W54"},
      {"week 53, year from Monday", "2024-W53"},
      {"week 53, year from Friday", "2021-W53-1"},
      {"weekday 0", "2024-W03-0"},
      {"weekday 8", "2024-W03-8"},
      {"extended week needs '-' after the year", "2024W03-2"},
      {"extended weekday needs '-'", "2024-W032"},
      {"'-' without weekday", "2024-W03-"},
      {"month missing", "2024-01"},
      {"year alone", "2024"},
      {"basic year and month", "202401"},
      {"too short", "202"},
      {"empty month", "2024--01-15"},
      {"leading +", "+2024-01-15"},
      {"two leading -", "--2024-01-15"},
      {"non-ASCII digit", "2024-01-1\xD9\xA5"},
  };
  ExpectBad(RuleZone::Warsaw(), bad);
}

TEST(TryParseDateTest, IsoRollOvers) {
  // Hour 24, second 60 and a fraction rounded up to 1000 ms are carried by plain addition:
  // 24:00:60.9999 on the 15th is midnight of the 16th plus one minute plus one second. The limit
  // of years 1 to 9999 holds for the date as written, not for the result, so a carry or an offset
  // may lead into year 10000 or year 0.
  const std::vector<GoodCase> good = {
      {"24:00 with offset", "2024-01-15T24:00+01:00", At(2024, 1, 16)},
      {"24:30 rolls as well", "2024-01-15T24:30+01:00", At(2024, 1, 16, 0, 30)},
      {"23:59:60 is the next midnight", "2024-01-15T23:59:60+01:00",
       At(2024, 1, 16)},
      {"second 60 mid-day", "2024-01-15T10:30:60+01:00",
       At(2024, 1, 15, 10, 31)},
      {"second 60 into a new year, UTC", "2024-12-31T23:59:60Z",
       At(2025, 1, 1, 1)},
      {"fraction rounding up to 1000 ms", "2024-01-15T23:59:59.9995+01:00",
       At(2024, 1, 16)},
      {"all three roll-overs", "2024-01-15T24:00:60.9999+01:00",
       At(2024, 1, 16, 0, 1, 1)},
      {"past 9999 by 24:00", "9999-12-31T24:00", At(10000, 1, 1, 1)},
      {"past 9999 by a week date", "9999-W52-7", At(10000, 1, 2, 1)},
      {"past 9999 by an offset", "9999-12-31T23:00-01:00", At(10000, 1, 1, 1)},
      {"before 0001 by an offset", "0001-01-01T00:00+05:00", At(0, 12, 31, 20)},
  };
  ExpectGood(RuleZone::Warsaw(), good);
}

TEST(TryParseDateTest, IsoFractionRoundsHalfToEven) {
  // The fraction is rounded to milliseconds, and an exact half goes to the even neighbour: .0025
  // is 2.5 ms and gives 2, .0035 is 3.5 ms and gives 4. Any digit beyond the half decides it
  // upwards, as .00051 gives 1. All ten digits allowed must take part, as the rows with a digit in
  // the eighth or tenth place show.
  struct {
    const char* fraction;
    int millis;
  } cases[] = {
      {"", 0},
      {".", 0},
      {",5", 500},
      {".5", 500},
      {".05", 50},
      {".123", 123},
      {".0005", 0},
      {".0015", 2},
      {".0025", 2},
      {".0035", 4},
      {".00051", 1},
      {".12345", 123},
      {".1235", 124},
      {".1245", 124},
      {".12450001", 125},
      {".9994999999", 999},
      {".0000000005", 0},
      {".0000000000", 0},
      {".1234567890", 123},
      {".9985", 998},
      {".9999999999", 1000},
  };
  const RuleZone warsaw = RuleZone::Warsaw();
  for (const auto& c : cases) {
    for (const char* prefix : {"2024-01-15T10:30:00", "20240115T103000"}) {
      // The offset has to match the style of the date: a '-' at index 4 marks the extended prefix,
      // which takes +01:00, while the basic one takes +0100, since a ':' only in the offset is
      // refused. Both equal Warsaw's winter offset, so no shift blurs the milliseconds.
      const std::string text = std::string(prefix) + c.fraction +
                               (prefix[4] == '-' ? "+01:00" : "+0100");
      TDateTime value = -1;
      ASSERT_TRUE(TryParseDate(text, warsaw, value)) << text;
      // The milliseconds are added outside At, so the row with 1000 simply expects the next
      // second.
      EXPECT_EQ(Days(At(2024, 1, 15, 10, 30) + c.millis), value) << text;
    }
  }
  // The fraction belongs to the second also when the seconds are absent.
  const std::vector<GoodCase> without_seconds = {
      {"fraction after minutes", "2024-01-15T10:30.25+01:00",
       At(2024, 1, 15, 10, 30, 0, 250)},
      {"basic fraction after minutes", "20240115T1030,5+0100",
       At(2024, 1, 15, 10, 30, 0, 500)},
  };
  ExpectGood(warsaw, without_seconds);
}

TEST(TryParseDateTest, IsoOffsetsInWarsaw) {
  const RuleZone warsaw = RuleZone::Warsaw();
  // The written time moves by the local offset minus the written one, and that difference must
  // stay under 24 hours either way. With +24:59 it is 1:00 - 24:59 = -23:59, so 10:00 on the 15th
  // becomes 10:01 on the 14th. Hours are taken from the first two digits, which is why +130 means
  // 13 hours and 0 minutes.
  const std::vector<GoodCase> good = {
      {"offset without ':'", "2024-01-15T10:30:00+0100",
       At(2024, 1, 15, 10, 30)},
      {"offset hours only", "2024-01-15T10:30:00+1", At(2024, 1, 15, 10, 30)},
      {"offset +0130", "2024-01-15T10:30+0130", At(2024, 1, 15, 10)},
      {"offset +130 is 13 h 0 min", "2024-01-15T10:30:00+130",
       At(2024, 1, 14, 22, 30)},
      {"-00:00 is UTC", "2024-01-15T10:30:00-00:00", At(2024, 1, 15, 11, 30)},
      {"+00 is UTC", "2024-01-15T10:30:00+00", At(2024, 1, 15, 11, 30)},
      {"offset west", "2024-01-15T10:00-05:00", At(2024, 1, 15, 16)},
      {"difference of 23 h", "2024-01-15T10:00+24:00", At(2024, 1, 14, 11)},
      {"difference of 23 h 59 min", "2024-01-15T10:00+24:59",
       At(2024, 1, 14, 10, 1)},
      {"difference of -23 h", "2024-01-15T10:00-22:00", At(2024, 1, 16, 9)},
      {"summer, offset equal", "2024-07-01T12:00+02:00", At(2024, 7, 1, 12)},
      {"summer, +01:00", "2024-07-01T12:00+01:00", At(2024, 7, 1, 13)},
      {"summer, -05:00", "2024-07-01T12:00-05:00", At(2024, 7, 1, 19)},
      {"summer date", "2024-07-01", At(2024, 7, 1, 2)},
      {"summer evening", "2024-07-01T23:00", At(2024, 7, 2, 1)},
  };
  ExpectGood(warsaw, good);
  // 1 - 25 = -24 hours is just past the limit. A '+' adds no further dash piece, so the dash form
  // cannot take these texts over.
  const std::vector<BadCase> bad = {
      {"difference of 24 h", "2024-01-15T10:00+25:00"},
      {"offset 99:99", "2024-01-15T10:30:00+99:99"},
  };
  ExpectBad(warsaw, bad);
  // With a negative offset the failed ISO reading is not the end: the text
  // then has four "-" pieces, and the dash form accepts it with the value 0.
  const std::vector<GoodCase> read_as_no_date = {
      {"difference of -24 h in winter", "2024-01-15T10:00-23:00", 0},
      {"difference of -24 h in summer", "2024-07-01T12:00-22:00", 0},
  };
  // Callers therefore get true for such texts, and the value 0, which FormatDay prints as an empty
  // text.
  ExpectGood(warsaw, read_as_no_date);
}

// Arithmetic is exact, so a shift landing on midnight is that
// midnight and truncation never falls to the day before.
TEST(TryParseDateTest, ValuesAreExactMilliseconds) {
  const RuleZone warsaw = RuleZone::Warsaw();
  // 01:00+02:00 moves back one hour to midnight exactly. Had the shift been added as a fraction of
  // a day, the sum could fall a hair below 45306 and be cut to 45305. On the negative side, one
  // millisecond after midnight of 15 January 24 is about -685178.99999999, which is cut to
  // -685178, the 16th.
  struct {
    const char* text;
    WallMillis local;
    std::int32_t whole_day;
  } cases[] = {
      {"2024-01-15T01:00+02:00", At(2024, 1, 15), 45306},
      {"2024-01-14T23:00Z", At(2024, 1, 15), 45306},
      {"2024-01-14T23:00", At(2024, 1, 15), 45306},
      {"2024-01-15T00:00:00.001+01:00", At(2024, 1, 15, 0, 0, 0, 1), 45306},
      {"2024-01-15T23:59:59.999+01:00", At(2024, 1, 15, 23, 59, 59, 999),
       45306},
      // Negative values truncate toward zero: any time of day gives the day
      // after the calendar date.
      {"0024-01-15T00:00:00.001+01:00", At(24, 1, 15, 0, 0, 0, 1),
       DaysFromCivil(24, 1, 16)},
      {"0024-01-15T00:00+01:00", At(24, 1, 15), DaysFromCivil(24, 1, 15)},
  };
  for (const auto& c : cases) {
    TDateTime value = -1;
    ASSERT_TRUE(TryParseDate(c.text, warsaw, value)) << c.text;
    EXPECT_EQ(Days(c.local), value) << c.text;
    EXPECT_EQ(c.whole_day, WholeDay(value)) << c.text;
  }
  TDateTime value = -1;
  // The comparison is with the literal 45306.0 rather than with Days, so an error shared by the
  // helper and the reader would still show.
  ASSERT_TRUE(TryParseDate("2024-01-15T01:00+02:00", warsaw, value));
  EXPECT_EQ(45306.0, value);
}

TEST(TryParseDateTest, DaylightSavingInWarsaw) {
  const RuleZone warsaw = RuleZone::Warsaw();
  // 2024: summer time from 31 March 01:00 UTC (02:00 to 03:00 local is
  // skipped) to 27 October 01:00 UTC (02:00 to 03:00 local runs twice).
  const std::vector<GoodCase> good = {
      {"before the skipped hour", "2024-03-31T01:59+01:00",
       At(2024, 3, 31, 1, 59)},
      {"after the skipped hour", "2024-03-31T03:00+02:00", At(2024, 3, 31, 3)},
      {"skipped hour without zone is UTC", "2024-03-31T02:30",
       At(2024, 3, 31, 4, 30)},
      {"skipped hour with Z", "2024-03-31T02:30Z", At(2024, 3, 31, 4, 30)},
      {"skipped hour with zero offset", "2024-03-31T02:30+00:00",
       At(2024, 3, 31, 4, 30)},
      {"UTC just before the change", "2024-03-31T00:59:59.999Z",
       At(2024, 3, 31, 1, 59, 59, 999)},
      {"UTC at the change", "2024-03-31T01:00Z", At(2024, 3, 31, 3)},
      {"repeated hour uses the standard offset", "2024-10-27T02:30+01:00",
       At(2024, 10, 27, 2, 30)},
      {"repeated hour, summer offset shifts", "2024-10-27T02:30+02:00",
       At(2024, 10, 27, 1, 30)},
      {"before the repeated hour", "2024-10-27T01:59+02:00",
       At(2024, 10, 27, 1, 59)},
      {"after the repeated hour", "2024-10-27T03:00+02:00",
       At(2024, 10, 27, 2)},
      {"UTC into the first 02:30", "2024-10-27T00:30Z",
       At(2024, 10, 27, 2, 30)},
      {"UTC into the second 02:30", "2024-10-27T01:30Z",
       At(2024, 10, 27, 2, 30)},
  };
  ExpectGood(warsaw, good);
  // The written time is looked up on the local clock whatever its offset says, so a time in the
  // skipped hour has no local offset and fails, even with +05:00. The skipped span includes 02:00
  // and ends just before 03:00.
  const std::vector<BadCase> bad = {
      {"skipped hour with an offset", "2024-03-31T02:30+01:00"},
      {"start of the skipped hour", "2024-03-31T02:00+02:00"},
      {"end of the skipped hour", "2024-03-31T02:59:59.999+05:00"},
  };
  ExpectBad(warsaw, bad);
}

TEST(TryParseDateTest, ZoneWestOfUtc) {
  // UTC-5, US rules; 2024: summer time from 10 March 07:00 UTC to
  // 3 November 06:00 UTC.
  const RuleZone new_york = RuleZone::NewYork();
  // West of UTC a plain date lands on the evening before: midnight UTC on 15 January is 19:00 on
  // the 14th. The dash form with a space is local already, so 2024-01-15 00:00 stays on the 15th.
  const std::vector<GoodCase> good = {
      {"plain date lands on the day before", "2024-01-15", At(2024, 1, 14, 19)},
      {"summer date", "2024-07-01", At(2024, 6, 30, 20)},
      {"offset equal", "2024-01-15T12:00-05:00", At(2024, 1, 15, 12)},
      {"summer, -05:00", "2024-07-01T12:00-05:00", At(2024, 7, 1, 13)},
      {"summer, +02:00", "2024-07-01T12:00+02:00", At(2024, 7, 1, 6)},
      {"difference of 23 h 59 min", "2024-01-15T23:00+18:59",
       At(2024, 1, 14, 23, 1)},
      {"skipped hour without zone", "2024-03-10T02:30", At(2024, 3, 9, 21, 30)},
      {"UTC at the change", "2024-03-10T07:00Z", At(2024, 3, 10, 3)},
      {"UTC before the change", "2024-03-10T06:59:59.999Z",
       At(2024, 3, 10, 1, 59, 59, 999)},
      {"repeated hour uses the standard offset", "2024-11-03T01:30-04:00",
       At(2024, 11, 3, 0, 30)},
      {"repeated hour, standard offset", "2024-11-03T01:30-05:00",
       At(2024, 11, 3, 1, 30)},
      {"UTC into the first 01:30", "2024-11-03T05:30Z", At(2024, 11, 3, 1, 30)},
      {"UTC into the second 01:30", "2024-11-03T06:30Z",
       At(2024, 11, 3, 1, 30)},
      {"year 24, previous day", "0024-01-15", At(24, 1, 14, 19)},
      {"dash form is not converted", "2024-01-15 00:00", At(2024, 1, 15)},
  };
  ExpectGood(new_york, good);
  // In winter +19:00 makes a difference of -5 - 19 = -24 hours and is refused; +18:59 in the table
  // above is one minute inside the limit.
  const std::vector<BadCase> bad = {
      {"skipped hour with an offset", "2024-03-10T02:30+01:00"},
      {"difference of 24 h", "2024-01-15T23:00+19:00"},
  };
  ExpectBad(new_york, bad);
  // The ISO reading fails; the dash form sees four pieces: true with 0.
  const std::vector<GoodCase> read_as_no_date = {
      {"skipped hour with a negative offset", "2024-03-10T02:30-05:00", 0},
  };
  ExpectGood(new_york, read_as_no_date);
  // A negative value with a time of day truncates to the day after.
  TDateTime value = 0;
  // 19:00 on 14 January 24 is about -685179.2, which is cut to -685179, the 15th.
  ASSERT_TRUE(TryParseDate("0024-01-15", new_york, value));
  EXPECT_EQ(DaysFromCivil(24, 1, 15), WholeDay(value));
  // After day 0 the cut goes the other way: 45305 days and 19 hours give 45305, the 14th. The two
  // results together pin truncation toward zero.
  ASSERT_TRUE(TryParseDate("2024-01-15", new_york, value));
  EXPECT_EQ(45305, WholeDay(value));
}

TEST(TryParseDateTest, ZoneWithoutDaylightSaving) {
  const RuleZone tokyo = RuleZone::Tokyo();
  // With a fixed offset no local time is skipped, so 2024-03-31T02:30 with an offset reads here
  // although it fails in Warsaw. The limit on the difference moves with the zone: 9:00 - 32:59 =
  // -23:59 is still accepted.
  const std::vector<GoodCase> good = {
      {"date", "2024-01-15", At(2024, 1, 15, 9)},
      {"evening lands on the next day", "2024-01-15T20:00", At(2024, 1, 16, 5)},
      {"summer, same offset", "2024-07-01T00:00+09:00", At(2024, 7, 1)},
      {"offset +01:00", "2024-07-01T00:00+01:00", At(2024, 7, 1, 8)},
      {"no skipped hour", "2024-03-31T02:30+01:00", At(2024, 3, 31, 10, 30)},
      {"difference of 23 h 59 min", "2024-01-15T10:00+32:59",
       At(2024, 1, 14, 10, 1)},
  };
  ExpectGood(tokyo, good);
  const std::vector<BadCase> bad = {
      {"difference of 24 h", "2024-01-15T10:00+33:00"}};
  // Here 9 - 33 = -24 hours; the limit itself is already refused.
  ExpectBad(tokyo, bad);
  // The ISO reading fails; the dash form sees four pieces: true with 0.
  const std::vector<GoodCase> read_as_no_date = {
      {"difference of -24 h", "2024-01-15T10:00-15:00", 0}};
  ExpectGood(tokyo, read_as_no_date);
}

TEST(TryParseDateTest, LocalOffsetTruncatesToWholeMinutes) {
  // -03:25:30 gives -205 minutes (toward zero), not -206.
  const RuleZone zone(-(3 * 3600 + 25 * 60 + 30), RuleZone::Dst::kNone);
  // The offset of -12330 seconds is -205.5 minutes. Cut to -205 it equals the written -03:25 and
  // 12:00 stays; with -206 it would become 11:59. The conversion from UTC does no such cutting and
  // subtracts the full 3:25:30.
  const std::vector<GoodCase> good = {
      {"offset equal in whole minutes", "2024-01-15T12:00-03:25",
       At(2024, 1, 15, 12)},
      {"UTC conversion keeps the seconds", "2024-01-15T12:00Z",
       At(2024, 1, 15, 8, 34, 30)},
  };
  ExpectGood(zone, good);
}

// ---- Dash and dot forms
// ------------------------------------------------------

TEST(TryParseDateTest, DashAndDotForms) {
  // The date pieces are read strictly but the time pieces leniently: a missing or unreadable one
  // counts as 0, so T10:30 after a space is 00:30. Parts are split at single blanks, so two blanks
  // leave an empty time part and the time that follows is ignored. Four date pieces mean day 0, to
  // which a time is still added, hence 10:30 on 1899-12-30. The dot form wants its second '.' at
  // most ten characters after the first.
  const std::vector<GoodCase> good = {
      {"dash, hour only", "2024-01-15 10", At(2024, 1, 15, 10)},
      {"dash, pieces after the third ignored", "2024-01-15 10:30:15:99",
       At(2024, 1, 15, 10, 30, 15)},
      {"dash, parts after the second ignored", "2024-01-15 10:30 extra",
       At(2024, 1, 15, 10, 30)},
      {"dash, empty hour piece", "2024-01-15 :30", At(2024, 1, 15, 0, 30)},
      {"dash, T before the time reads as 0", "2024-01-15 T10:30",
       At(2024, 1, 15, 0, 30)},
      {"dash, only colons", "2024-01-15 :::", At(2024, 1, 15)},
      {"dash, four pieces with a time", "2024-01-15-- 10:30",
       At(1899, 12, 30, 10, 30)},
      {"dash, last day", "9999-12-31 23:59:59", At(9999, 12, 31, 23, 59, 59)},
      {"dash, leap day", "2024-02-29 12:00", At(2024, 2, 29, 12)},
      {"dot, one-digit month", "15.1.2024", At(2024, 1, 15)},
      {"dot, year 1", "1.1.1", At(1, 1, 1)},
      {"dot, last day", "31.12.9999", At(9999, 12, 31)},
      {"dot, two spaces", "15.01.2024  10:30", At(2024, 1, 15)},
      {"dot, seconds 05.5", "15.01.2024 10:30:05.5", At(2024, 1, 15, 10, 30)},
      {"dot, -0 hour", "15.01.2024 -0:30", At(2024, 1, 15, 0, 30)},
      {"dot, four pieces with a time", "1.2.3.4 10:30",
       At(1899, 12, 30, 10, 30)},
      {"dot, trailing dot", "15.01.2024.", 0},
      {"dot, five pieces", "15.01.2024.5", 0},
      {"dot, many dots", "..........", 0},
      {"dot, blanks inside apostrophes", "' 15.01.2024 '", At(2024, 1, 15)},
      {"dot, blanks around apostrophes", "  '15.01.2024'  ", At(2024, 1, 15)},
      {"dot, second '.' tenth character after the first", "01.000000001.2024",
       At(2024, 1, 1)},
      {"dot after a failed dash form", "2024-01-32 1.2.3", 0},
  };
  ExpectGood(RuleZone::Warsaw(), good);
}

TEST(TryParseDateTest, DashAndDotFailures) {
  // Lenient reading has its limits: a time piece that is a number but out of range, such as minute
  // 60 or hour -1, refuses the whole text, while -0 passes as 0. Date pieces must be whole numbers
  // in range, so a trailing letter fails. The next to last '.' case has its second dot one
  // character beyond the accepted one in DashAndDotForms.
  const std::vector<BadCase> bad = {
      {"dash, minute 60", "2024-01-15 10:60"},
      {"dash, negative hour", "2024-01-15 -1:00"},
      {"dash, 29 February of a common year", "2023-02-29 12:00"},
      {"dash, day 32", "2024-01-32"},
      {"dash, letter in a date piece", "2024-01-15x"},
      {"dash, T in the third piece", "2024-01-15T10:60 05:00"},
      {"dash, tab is no separator", "2024-01-15\t10:30"},
      {"dot, year first", "2024.01.15"},
      {"dot, hour 25", "15.01.2024 25:00"},
      {"dot, minute 60", "15.01.2024 10:60"},
      {"dot, day 0", "0.01.2024"},
      {"dot, month 13", "15.13.2024"},
      {"dot, year 0", "15.01.0"},
      {"dot, year 10000", "15.01.10000"},
      {"dot, letter after the year", "15.01.2024x"},
      {"dot, 29 February of a common year", "29.02.2023"},
      {"one dot only", "1.5"},
      {"second '.' eleventh character after the first", "1.0000000001.2024"},
      {"no form at all", "yesterday"},
      {"two apostrophes", "''"},
  };
  ExpectBad(RuleZone::Warsaw(), bad);
}

TEST(TryParseDateTest, IntegerTextPieces) {
  // Pieces follow integer text with an optional sign and a hexadecimal prefix of $, x, 0x or 0X:
  // $7E8 is 2024, $C is 12 and $1E is 30. Hexadecimal digits fill 32 bits as a signed number, so
  // $FFFFFFFF is -1 and its negation is 1. A time piece that does not fit in 32 bits counts as
  // unreadable and becomes 0.
  const std::vector<GoodCase> good = {
      {"hexadecimal month, dot", "15.$C.2024", At(2024, 12, 15)},
      {"every prefix", "0x0F.0X1.$7E8", At(2024, 1, 15)},
      {"x prefix", "15.01.x7E8", At(2024, 1, 15)},
      {"hexadecimal dash date", "2024-$C-$F", At(2024, 12, 15)},
      {"hexadecimal year, dash", "$7E8-01-15", At(2024, 1, 15)},
      {"-$FFFFFFFF is 1", "-$FFFFFFFF.01.2024", At(2024, 1, 1)},
      {"signs", "+15.+01.+2024", At(2024, 1, 15)},
      {"leading zeros", "015.001.02024", At(2024, 1, 15)},
      {"hexadecimal leading zeros do not count", "15.01.$000000007E8",
       At(2024, 1, 15)},
      {"hexadecimal time pieces", "2024-01-15 $A:$1E", At(2024, 1, 15, 10, 30)},
      {"hexadecimal time pieces, 0x", "2024-01-15 0x17:0x3B:0x3B",
       At(2024, 1, 15, 23, 59, 59)},
      {"bad hexadecimal hour reads as 0", "2024-01-15 $G:30",
       At(2024, 1, 15, 0, 30)},
      {"lone $ hour reads as 0", "2024-01-15 $:30", At(2024, 1, 15, 0, 30)},
      {"huge hour reads as 0", "2024-01-15 99999999999:30",
       At(2024, 1, 15, 0, 30)},
      {"hour past 32 bits by hex reads as 0", "2024-01-15 $100000000:30",
       At(2024, 1, 15, 0, 30)},
  };
  ExpectGood(RuleZone::Warsaw(), good);
  // In a year both outcomes fail, whether the number does not fit or fits but lies outside 1 to
  // 9999. In a time they part: $FFFFFFFF is a readable -1 and refuses the text, whereas $100000000
  // above is unreadable and gives hour 0. $3C is 60, one past the last minute.
  const std::vector<BadCase> bad = {
      {"$FFFFFFFF is -1", "15.01.$FFFFFFFF"},
      {"$80000000 is the smallest number", "15.01.$80000000"},
      {"-$80000000 wraps to the smallest number", "15.01.-$80000000"},
      {"nine hexadecimal digits", "15.01.$100000000"},
      {"largest number", "15.01.2147483647"},
      {"past 32 bits", "15.01.2147483648"},
      {"smallest number", "15.01.-2147483648"},
      {"past 32 bits, huge", "15.01.99999999999"},
      {"hour -1 by hex", "2024-01-15 $FFFFFFFF:$7FFFFFFF"},
      {"minute by hex past 59", "2024-01-15 10:$3C"},
  };
  ExpectBad(RuleZone::Warsaw(), bad);
}

// The forms are recognised by character positions: a letter such as 'ą' is
// one character, however many bytes UTF-8 gives it.
TEST(TryParseDateTest, CountsCharactersNotBytes) {
  const RuleZone warsaw = RuleZone::Warsaw();
  // Counted in characters, the first text has '-' in places 5 and 8; counted in bytes they would
  // be in places 6 and 9. Its four pieces then give 0 without being read as numbers. In the second
  // text the dot is the tenth character after the first but the nineteenth byte.
  const std::vector<GoodCase> good = {
      {"5th and 8th characters are '-'",
       "\xC4\x85"
       "234-67-9-",
       0},
      {"second '.' within ten characters",
       "1.\xC4\x85\xC4\x85\xC4\x85\xC4\x85"
       "\xC4\x85\xC4\x85\xC4\x85\xC4\x85\xC4\x85.2.3",
       0},
  };
  ExpectGood(warsaw, good);
  // The reverse of the cases above: the first text has '-' at bytes 5 and 8 but at characters 4
  // and 7, and the second holds one letter more, which puts its dot eleventh.
  const std::vector<BadCase> bad = {
      {"5th and 8th bytes are '-', not characters",
       "\xC4\x85"
       "34-67-9-x"},
      {"ten characters without '.'",
       "1.\xC4\x85\xC4\x85\xC4\x85\xC4\x85"
       "\xC4\x85\xC4\x85\xC4\x85\xC4\x85\xC4\x85\xC4\x85.2.3"},
  };
  ExpectBad(warsaw, bad);
}

// A zone service that fails: the ISO reading fails, and the other forms,
// which need no zone, still read the text.
class FailingZone : public TimeZone {
 public:
  // TryParseDate has to keep this Error to itself: the tests below expect false or another form's
  // value, not an exception.
  WallMillis UtcToLocal(WallMillis) const override { throw Error("zone"); }
  std::optional<std::int32_t> OffsetAtLocal(WallMillis) const override {
    throw Error("zone");
  }
};

TEST(TryParseDateTest, FailingZoneFallsBackToOtherForms) {
  const FailingZone zone;
  // The value is midnight of the 15th, not the 01:00 that Warsaw gives, because the dash form
  // applies no conversion. The same text can therefore give two values, depending on whether the
  // zone works.
  const std::vector<GoodCase> good = {
      {"ISO fails, dash form reads it", "2024-01-15", At(2024, 1, 15)},
      {"dot form needs no zone", "15.01.2024", At(2024, 1, 15)},
  };
  ExpectGood(zone, good);
  // 20240115 has neither dashes nor dots to split at, and in the other text the third dash piece,
  // 15T10:00+05:00, is no number.
  const std::vector<BadCase> bad = {
      {"basic ISO has no other form", "20240115"},
      {"offset needs the zone", "2024-01-15T10:00+05:00"},
  };
  ExpectBad(zone, bad);
}

// The two ten-character forms are read by a shortcut; it must give what the
// same date gives written so that it takes the general readings: the dash
// form with a midnight ISO time (or, where the zone fails, a midnight local
// time), the dot form with a midnight local time. Every month and day piece
// from 0 to one past the largest, in years at and beyond the limits.
TEST(TryParseDateTest, CommonFormsReadAsTheGeneralReadingsDo) {
  const RuleZone warsaw = RuleZone::Warsaw();
  const RuleZone new_york = RuleZone::NewYork();
  const FailingZone failing;
  struct Zone {
    const TimeZone* zone;
    const char* dash_midnight;  // what makes the dash form a general one
  };
  // With a working zone T00:00 keeps the text ISO, so both readings convert from UTC. With the
  // failing zone ISO is out, and the dash form would refuse 15T00:00 as a day, so a blank and a
  // local midnight are used instead.
  const Zone zones[] = {
      {&warsaw, "T00:00"}, {&new_york, "T00:00"}, {&failing, " 00:00"}};
  // Returns the answer with the value, so a pair of refused texts must also agree in what they
  // leave in the value.
  auto read = [](const std::string& text, const TimeZone& zone) {
    TDateTime value = -1;
    const bool ok = TryParseDate(text, zone, value);
    return std::make_pair(ok, value);
  };
  char text[32];
  for (const Zone& z : zones) {
    // Years 0 and 1 stand on either side of the lower limit. The leap years 2000 and 2024, the
    // common years 1900 and 2023 and days up to 32 cover each month's end.
    for (int year : {0, 1, 2, 1899, 1900, 1999, 2000, 2023, 2024, 9999}) {
      for (int month = 0; month <= 13; ++month) {
        for (int day = 0; day <= 32; ++day) {
          // Zero padding keeps each text at ten characters, even for year 0; a shorter text would
          // miss the shortcut and compare the general reading with itself.
          std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
          const std::string dash = text;
          EXPECT_EQ(read(dash + z.dash_midnight, *z.zone), read(dash, *z.zone))
              << dash;
          std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
          const std::string dot = text;
          EXPECT_EQ(read(dot + " 00:00", *z.zone), read(dot, *z.zone)) << dot;
        }
      }
    }
  }
}

TEST(TryParseDateTest, HostileInputs) {
  const RuleZone warsaw = RuleZone::Warsaw();
  // A mebibyte of digits overflows any integer type, so number readers must give up on size rather
  // than wrap round to a plausible day or year.
  const std::string mega(1 << 20, '9');
  // The two texts with control characters are built with explicit lengths, because a string made
  // from a plain literal would end at its first NUL.
  const std::vector<BadCase> bad = {
      {"a megabyte of digits", mega},
      {"huge date pieces", "1.1." + mega},
      {"huge ISO time", "2024-01-15T" + mega},
      {"huge fraction", "2024-01-15T10:30:00." + std::string(1 << 20, '0')},
      {"huge week", "2024-W" + mega},
      {"huge offset", "2024-01-15T10:30+" + mega},
      {"NUL inside", std::string("2024\0-01-15", 11)},
      {"only control characters", std::string("\0\t\r\n\x1f", 5)},
  };
  ExpectBad(warsaw, bad);
  // Long runs of separators still give the four-piece result of 0 and must not exhaust the stack
  // or the time. In the last case the leading NUL is a literal of its own: written together with
  // the digits after it, it would be read as a longer octal escape.
  const std::vector<GoodCase> good = {
      {"a megabyte of '-'", std::string(1 << 20, '-'), 0},
      {"a megabyte of '.'", std::string(1 << 20, '.'), 0},
      {"a megabyte of ':' as time", "2024-01-15 " + std::string(1 << 20, ':'),
       At(2024, 1, 15)},
      {"a megabyte of spaces inside",
       "15.01.2024" + std::string(1 << 20, ' ') + "x", At(2024, 1, 15)},
      {"NUL around",
       std::string("\0"
                   "2024-01-15\0",
                   12),
       At(2024, 1, 15, 1)},
  };
  ExpectGood(warsaw, good);

  // Random texts from the characters that matter: no crash, no sanitizer
  // report, and a value only on success.
  static const char kAlphabet[] = "0123456789-+:.,TWZ $xX'\xC4\x85";
  // A fixed seed makes each run try the same texts, so a failure can be repeated.
  std::mt19937 random(20240115);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  // The size counts the closing NUL, so minus 2 is the last real character. The two bytes of the
  // non-ASCII letter are drawn separately, which also produces broken UTF-8.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  for (int i = 0; i < 50000; ++i) {
    std::string text(length(random), ' ');
    for (char& c : text) c = kAlphabet[pick(random)];
    TDateTime value = -1;
    if (TryParseDate(text, warsaw, value)) {
      EXPECT_TRUE(std::isfinite(value)) << text;
      // The last day of 9999 is 2958465 and the first day of year 1 is -693593; carries and
      // offsets add a day or so. A value beyond 3 million would mean broken arithmetic.
      EXPECT_LT(std::fabs(value), 3.0e6) << text;
    }
  }
}

// ---- WholeDay and FormatDay
// --------------------------------------------------

TEST(WholeDayTest, TruncatesTowardZero) {
  // The fraction is dropped on both sides of zero, so -685178.75 gives -685178, a later day, where
  // rounding down would give -685179.
  struct {
    TDateTime value;
    TDateTime whole;
  } cases[] = {
      {0, 0},
      {45306, 45306},
      {45306.75, 45306},
      {45306.999999, 45306},
      {-0.25, 0},
      {-685179, -685179},
      {-685179.25, -685179},
      {-685178.75, -685178},
      {2958466.5, 2958466},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.whole, WholeDay(c.value)) << c.value;
  }
  // EXPECT_EQ treats -0.0 and 0 as equal, so the sign needs a check of its own.
  EXPECT_FALSE(std::signbit(WholeDay(-0.25)));
}

// ---- DayReader
// ---------------------------------------------------------------

// What DayReader must give for a field: TryParseDate's answer, and the whole
// day of its value (0 for a field that is not a date).
std::pair<bool, TDateTime> DayOf(std::string_view field, const TimeZone& zone) {
  // Unlike TryParseDate in the tables above, the expected answer here fixes the day at 0 on
  // failure, so DayReader is held to storing 0 for a field that is no date.
  TDateTime value = 0;
  if (!TryParseDate(field, zone, value)) return {false, 0};
  return {true, WholeDay(value)};
}

TEST(DayReaderTest, GivesWhatEachFieldReadsAsAnyTimeItComes) {
  const RuleZone warsaw = RuleZone::Warsaw();
  // Every form, fields that are no dates, the empty field, fields just
  // below and above the longest remembered, and many distinct days (more
  // than can be remembered at once), each asked three times in turns.
  std::vector<std::string> fields = {
      "05.03.2024",
      "2024-03-05",
      "2024-03-05 10:00",
      "2024-03-31T01:30:00",
      "2024-03-31T01:30:00+02:00",
      "2024-03-05T10:00:00.12",
      "2024-03-05T10:00:00.123",
      "2024-03-31T23:30:00.125+02:00",
      "2024-03-31T23:30:00.1250+02:00",
      "31.02.2024",
      "1.2.3.4",
      "",
      " ",
      "x",
      "05.03.2024 ",
  };
  // Days 1 to 28 in 12 months make 336 dates a year, each valid in any month, so the 6000 texts
  // are distinct and run from 1990 into 2007.
  for (int day = 0; day < 6000; ++day) {
    fields.push_back(std::to_string(1 + day % 28) + "." +
                     std::to_string(1 + day / 28 % 12) + "." +
                     std::to_string(1990 + day / 336));
  }
  // One reader serves all rounds; a new one for each round would have nothing remembered to give
  // back.
  DayReader reader(warsaw);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The middle round runs backwards, so fields come back after both short and long gaps, and
      // an answer stored for one field but returned for another would show.
      const std::string& field = fields[round == 1 ? fields.size() - 1 - i : i];
      // The -1 must be overwritten for fields that are no dates too, since the day is compared
      // whatever the answer was.
      TDateTime day = -1;
      const bool is_date = reader.TryReadDay(field, day);
      const auto [expected_is_date, expected_day] = DayOf(field, warsaw);
      EXPECT_EQ(expected_is_date, is_date) << "[" << field << "] " << round;
      EXPECT_EQ(expected_day, day) << "[" << field << "] " << round;
    }
  }
}

TEST(FormatDayTest, WritesDayMonthYear) {
  // Only an exact zero, of either sign, means no date: 0.5 and -0.5 are both cut to day 0 yet
  // print 30.12.1899. Years are padded to four digits, with the minus sign in front, and grow
  // longer when needed. NaN, the infinities and values too large for a calendar give an empty
  // text.
  struct {
    const char* label;
    TDateTime value;
    const char* text;
  } cases[] = {
      {"no date", 0, ""},
      {"negative zero", -0.0, ""},
      {"a day", 45306, "15.01.2024"},
      {"time of day dropped", 45306.75, "15.01.2024"},
      {"just before midnight", 45306.999999, "15.01.2024"},
      {"leading zeros", DayValue(2024, 1, 5), "05.01.2024"},
      {"epoch day, noon", 0.5, "30.12.1899"},
      {"epoch day, negative fraction", -0.5, "30.12.1899"},
      {"day after the epoch", 1, "31.12.1899"},
      {"day before the epoch", -1, "29.12.1899"},
      {"negative with fraction truncates toward zero", -1.5, "29.12.1899"},
      {"year 24", DayValue(24, 1, 15), "15.01.0024"},
      {"year 24 with a time of day: the day after", DayValue(24, 1, 15) + 0.75,
       "16.01.0024"},
      {"year 1", DayValue(1, 1, 1), "01.01.0001"},
      {"leap day", DayValue(2000, 2, 29), "29.02.2000"},
      {"last day of 9999", 2958465, "31.12.9999"},
      {"year 10000", 2958466, "01.01.10000"},
      {"year 10000 with a time", DayValue(10000, 1, 2) + 0.5, "02.01.10000"},
      {"six-digit year", DayValue(123456, 2, 29), "29.02.123456"},
      {"year 0 (1 BC)", DayValue(0, 12, 31), "31.12.0000"},
      {"year -1 (2 BC)", DayValue(-1, 12, 31), "31.12.-0001"},
      {"year -12345", DayValue(-12345, 6, 7), "07.06.-12345"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), ""},
      {"infinity", std::numeric_limits<double>::infinity(), ""},
      {"minus infinity", -std::numeric_limits<double>::infinity(), ""},
      {"beyond any date", 1e300, ""},
      {"beyond any date, negative", -1e16, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, FormatDay(c.value)) << c.label;
  }
  // Ties the test's own calendar to fixed numbers at the turn from year 0 to year 1, as the rows
  // for those years rely on it.
  EXPECT_EQ(-693593, DaysFromCivil(1, 1, 1));
  EXPECT_EQ(-693594, DaysFromCivil(0, 12, 31));
}

TEST(FormatDayTest, ReadsBackWhatTryParseDateRead) {
  const RuleZone warsaw = RuleZone::Warsaw();
  TDateTime value = 0;
  ASSERT_TRUE(TryParseDate("0001-01-01T00:00+05:00", warsaw, value));
  // 0000-12-31 20:00, a negative value that truncates toward zero.
  EXPECT_EQ("01.01.0001", FormatDay(WholeDay(value)));
  // Cutting the value first or leaving that to FormatDay must give the same text.
  EXPECT_EQ("01.01.0001", FormatDay(value));
  ASSERT_TRUE(TryParseDate("9999-12-31T24:00", warsaw, value));
  // Midnight UTC after the last day of 9999 is 01:00 in Warsaw, so the five-digit year has to
  // print.
  EXPECT_EQ("01.01.10000", FormatDay(WholeDay(value)));
  ASSERT_TRUE(TryParseDate("15.01.24", warsaw, value));
  EXPECT_EQ("15.01.0024", FormatDay(value));
}

}  // namespace
}  // namespace ankieta
