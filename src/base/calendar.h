#ifndef ANKIETA_BASE_CALENDAR_H_
#define ANKIETA_BASE_CALENDAR_H_

// The calendar shared by the date fields and both platforms' time zones:
// the proleptic Gregorian calendar counted in whole days since 1899-12-30,
// the day 0 of the exports' dates, and the units of time of day.
//
// The conversions are Howard Hinnant's civil-date algorithms
// (https://howardhinnant.github.io/date_algorithms.html), which count from
// 1970-01-01; they are exact for any year of a 64-bit day count that the
// callers meet (far beyond the years 1 to 9999 the exports can hold).

#include <array>
#include <cstdint>

namespace ankieta::calendar {

inline constexpr std::int64_t kMillisPerSecond = 1000;
inline constexpr std::int64_t kMillisPerMinute = 60 * kMillisPerSecond;
inline constexpr std::int64_t kMillisPerHour = 60 * kMillisPerMinute;
inline constexpr std::int64_t kMillisPerDay = 24 * kMillisPerHour;
inline constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

// 1970-01-01, where Unix time and Hinnant's algorithms count from, in days
// since 1899-12-30.
inline constexpr std::int64_t kUnixEpochDay = 25569;

// The quotient rounded toward minus infinity (C++ division rounds toward
// zero): the day of a negative millisecond count is the day before.
constexpr std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if (value % divisor != 0 && (value < 0) != (divisor < 0)) --quotient;
  return quotient;
}

constexpr bool IsLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The length of a month (1 to 12) of a year.
constexpr int DaysInMonth(std::int64_t year, int month) {
  constexpr std::array<int, 12> kLengths = {31, 28, 31, 30, 31, 30,
                                            31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kLengths[static_cast<std::size_t>(month - 1)];
}

// Days since 1899-12-30 of a date; month 1 to 12, day 1 to 31 (not checked
// against the month's length), any year.
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468 + kUnixEpochDay;
}

struct CivilDate {
  std::int64_t year;  // astronomical: 0 is 1 BC, -1 is 2 BC
  int month;
  int day;
};

// The inverse of DaysFromCivil.
constexpr CivilDate CivilFromDays(std::int64_t days) {
  const std::int64_t z = days - kUnixEpochDay + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 +
                                    day_of_era / 36524 - day_of_era / 146096) /
                                   365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day =
      static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<int>(shifted_month < 10 ? shifted_month + 3
                                                         : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The day of the week, 0 (Sunday) to 6 (Saturday); day 0, 1899-12-30, was
// a Saturday.
constexpr int WeekdayFromSunday(std::int64_t days) {
  return static_cast<int>((days % 7 + 7 + 6) % 7);
}

// The ISO day of the week, 1 (Monday) to 7 (Sunday).
constexpr int IsoWeekday(std::int64_t days) {
  const int from_sunday = WeekdayFromSunday(days);
  return from_sunday == 0 ? 7 : from_sunday;
}

static_assert(DaysFromCivil(2024, 1, 15) == 45306);
static_assert(DaysFromCivil(1899, 12, 30) == 0);
static_assert(CivilFromDays(45306).year == 2024);
static_assert(IsoWeekday(0) == 6 && WeekdayFromSunday(1) == 0);

}  // namespace ankieta::calendar

#endif  // ANKIETA_BASE_CALENDAR_H_
