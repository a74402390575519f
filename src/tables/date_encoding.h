#ifndef ANKIETA_TABLES_DATE_ENCODING_H_
#define ANKIETA_TABLES_DATE_ENCODING_H_

// Encoding a date and a time of day: which pieces make a date the exports'
// day count can hold, as the ISO reading and the dash and dot forms both
// check them. Whole milliseconds, so that arithmetic on dates stays exact.

#include <cstdint>
#include <optional>

#include "base/calendar.h"

namespace ankieta {

// A date that TDateTime can encode: year 1 to 9999, month 1 to 12, day
// within the month. Pieces arrive as any 32-bit number, so every range is
// checked before the numbers are used.
inline std::optional<std::int64_t> EncodeDate(std::int64_t year,
                                              std::int64_t month,
                                              std::int64_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > calendar::DaysInMonth(year, static_cast<int>(month))) {
    return std::nullopt;
  }
  return calendar::DaysFromCivil(year, static_cast<int>(month),
                                 static_cast<int>(day));
}

// A time of day, as milliseconds into the day; a leap second or 24:00 is
// not a time of day here (the ISO reading rolls those over itself).
inline std::optional<std::int64_t> EncodeTime(std::int64_t hour,
                                              std::int64_t minute,
                                              std::int64_t second,
                                              std::int64_t millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || millisecond < 0 || millisecond > 999) {
    return std::nullopt;
  }
  return hour * calendar::kMillisPerHour + minute * calendar::kMillisPerMinute +
         second * calendar::kMillisPerSecond + millisecond;
}

}  // namespace ankieta

#endif  // ANKIETA_TABLES_DATE_ENCODING_H_
