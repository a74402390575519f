#include "tables/iso_dates.h"

#include <cstdint>
#include <string_view>

#include "base/calendar.h"
#include "tables/date_encoding.h"

namespace ankieta {

namespace {

using calendar::DaysFromCivil;
using calendar::IsLeapYear;
using calendar::IsoWeekday;
using calendar::kMillisPerDay;
using calendar::kMillisPerMinute;
using calendar::kMillisPerSecond;
constexpr std::int64_t kMinutesPerDay = 24 * 60;

// Reads a text from left to right; every character must be used, so the
// readings end by asking AtEnd().
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }

  bool Skip(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Reads digits greedily, at most max_width of them; std::nullopt when
  // there is none. *count receives how many were read.
  std::optional<std::int64_t> Digits(int max_width, int* count = nullptr) {
    std::int64_t number = 0;
    int read = 0;
    while (read < max_width && !AtEnd() && text_[pos_] >= '0' &&
           text_[pos_] <= '9') {
      number = number * 10 + (text_[pos_] - '0');
      ++pos_;
      ++read;
    }
    if (count != nullptr) *count = read;
    if (read == 0) return std::nullopt;
    return number;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Year (1 to 9999) and ISO week date to days: week 1 holds the year's first
// Thursday (so also 4 January), weeks begin on Monday.
std::optional<std::int64_t> EncodeWeekDate(std::int64_t year, std::int64_t week,
                                           std::int64_t weekday) {
  if (year < 1 || year > 9999 || weekday < 1 || weekday > 7) {
    return std::nullopt;
  }
  const std::int64_t new_year = IsoWeekday(DaysFromCivil(year, 1, 1));
  const bool long_year = new_year == 4 || (new_year == 3 && IsLeapYear(year));
  if (week < 1 || week > (long_year ? 53 : 52)) return std::nullopt;
  const std::int64_t fourth = DaysFromCivil(year, 1, 4);
  const std::int64_t first_monday = fourth - (IsoWeekday(fourth) - 1);
  return first_monday + (week - 1) * 7 + (weekday - 1);
}

std::optional<std::int64_t> ReadWeekDate(std::string_view part, bool extended) {
  Cursor cursor(part);
  const auto year = cursor.Digits(4);
  if (!year || (extended && !cursor.Skip('-')) || !cursor.Skip('W')) {
    return std::nullopt;
  }
  const auto week = cursor.Digits(2);
  if (!week) return std::nullopt;
  std::optional<std::int64_t> weekday = 1;
  if (extended) {
    if (cursor.Skip('-')) weekday = cursor.Digits(1);
  } else if (const auto digit = cursor.Digits(1)) {
    weekday = digit;
  }
  if (!weekday || !cursor.AtEnd()) return std::nullopt;
  return EncodeWeekDate(*year, *week, *weekday);
}

std::optional<std::int64_t> ReadOrdinalDate(std::string_view part,
                                            bool extended) {
  Cursor cursor(part);
  const auto year = cursor.Digits(4);
  if (!year || (extended && !cursor.Skip('-'))) return std::nullopt;
  const auto day = cursor.Digits(3);
  if (!day || !cursor.AtEnd()) return std::nullopt;
  if (*year < 1 || *year > 9999 || *day < 1 ||
      *day > (IsLeapYear(*year) ? 366 : 365)) {
    return std::nullopt;
  }
  return DaysFromCivil(*year, 1, 1) + *day - 1;
}

std::optional<std::int64_t> ReadCalendarDate(std::string_view part,
                                             bool extended) {
  // A missing month or day would count as 0, which never encodes; so any
  // missing field simply fails.
  Cursor cursor(part);
  const auto year = cursor.Digits(4);
  if (!year || (extended && !cursor.Skip('-'))) return std::nullopt;
  const auto month = cursor.Digits(2);
  if (!month || (extended && !cursor.Skip('-'))) return std::nullopt;
  const auto day = cursor.Digits(2);
  if (!day || !cursor.AtEnd()) return std::nullopt;
  return EncodeDate(*year, *month, *day);
}

// The date part of an ISO 8601 text, as days. Only digits, "-" and "W" can
// be used by any form, so a character that is not ASCII fails whichever
// form is chosen, and lengths may be counted in bytes here.
std::optional<std::int64_t> ReadIsoDate(std::string_view part) {
  if (!part.empty() && part.front() == '-') part.remove_prefix(1);
  if (part.size() < 4) return std::nullopt;
  const bool extended = part.find('-') != std::string_view::npos;
  if (part.find('W') != std::string_view::npos) {
    return ReadWeekDate(part, extended);
  }
  if ((extended && part.size() == 8) || (!extended && part.size() == 7)) {
    return ReadOrdinalDate(part, extended);
  }
  return ReadCalendarDate(part, extended);
}

// The digits 0.d1...dn of a second as milliseconds, an exact half going to
// the even neighbour; computed on the digits, so no binary fraction can tip
// a half either way.
std::int64_t FractionMillis(std::int64_t digits, int count) {
  std::int64_t scale = 1;
  if (count <= 3) {
    for (int i = count; i < 3; ++i) scale *= 10;
    return digits * scale;
  }
  for (int i = 3; i < count; ++i) scale *= 10;
  std::int64_t millis = digits / scale;
  const std::int64_t twice_rest = 2 * (digits % scale);
  if (twice_rest > scale || (twice_rest == scale && millis % 2 != 0)) ++millis;
  return millis;
}

struct IsoTime {
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::int64_t millisecond = 0;
  // A "+hh:mm" or "-hh:mm" designator other than zero; a time part without
  // one, or with "Z" or a zero offset, is UTC.
  bool has_offset = false;
  std::int64_t offset_minutes = 0;
};

std::optional<IsoTime> ReadIsoTime(std::string_view part) {
  IsoTime time;
  if (part.empty()) return time;
  const bool extended = part.find(':') != std::string_view::npos;
  Cursor cursor(part);

  const auto hour = cursor.Digits(2);
  if (!hour || (extended && !cursor.Skip(':'))) return std::nullopt;
  const auto minute = cursor.Digits(2);
  if (!minute) return std::nullopt;
  time.hour = *hour;
  time.minute = *minute;
  if (extended) {
    // A ':' with no digits after it stays unread, and so fails the reading.
    if (cursor.Skip(':')) {
      const auto second = cursor.Digits(2);
      if (!second) return std::nullopt;
      time.second = *second;
    }
  } else if (const auto second = cursor.Digits(2)) {
    time.second = *second;
  }

  if (cursor.Skip('.') || cursor.Skip(',')) {
    int count = 0;
    const auto digits = cursor.Digits(10, &count);
    time.millisecond = FractionMillis(digits.value_or(0), count);
  }

  if (cursor.Skip('Z')) {
    // UTC, like no designator at all.
  } else {
    const bool plus = cursor.Skip('+');
    if (plus || cursor.Skip('-')) {
      const auto hours = cursor.Digits(2);
      if (!hours) return std::nullopt;
      std::optional<std::int64_t> minutes = 0;
      if (cursor.Skip(':')) {
        minutes = cursor.Digits(2);
      } else if (const auto digits = cursor.Digits(2)) {
        minutes = digits;
      }
      if (!minutes) return std::nullopt;
      const std::int64_t offset = *hours * 60 + *minutes;
      time.offset_minutes = plus ? offset : -offset;
      time.has_offset = offset != 0;
    }
  }
  if (!cursor.AtEnd()) return std::nullopt;
  return time;
}

}  // namespace

std::optional<WallMillis> ReadIso8601(std::string_view text,
                                      const TimeZone& zone) {
  const std::size_t t = text.find('T');
  const auto days = ReadIsoDate(text.substr(0, t));
  if (!days) return std::nullopt;
  IsoTime time;
  if (t != std::string_view::npos) {
    const auto read = ReadIsoTime(text.substr(t + 1));
    if (!read) return std::nullopt;
    time = *read;
  }

  // 24:00, second 60 and a fraction rounded up to 1000 ms are encoded as 0
  // and added back afterwards, so they roll over into the next day, minute
  // or second; a minute of 60 is not rolled and fails the encoding.
  const bool hour_24 = time.hour == 24;
  const bool second_60 = time.second == 60;
  const bool millis_1000 = time.millisecond == 1000;
  const auto millis = EncodeTime(hour_24 ? 0 : time.hour, time.minute,
                                 second_60 ? 0 : time.second,
                                 millis_1000 ? 0 : time.millisecond);
  if (!millis) return std::nullopt;
  WallMillis value = *days * kMillisPerDay + *millis;
  if (hour_24) value += kMillisPerDay;
  if (second_60) value += kMillisPerMinute;
  if (millis_1000) value += kMillisPerSecond;

  if (!time.has_offset) return zone.UtcToLocal(value);

  // The written offset is compared with the local one in force at the value
  // read as local time; in the hour that daylight saving skips there is no
  // such offset, and the text cannot be placed.
  const auto local_seconds = zone.OffsetAtLocal(value);
  if (!local_seconds) return std::nullopt;
  const std::int64_t local_minutes = *local_seconds / 60;  // toward zero
  const std::int64_t difference = time.offset_minutes - local_minutes;
  if (difference >= kMinutesPerDay || difference <= -kMinutesPerDay) {
    return std::nullopt;
  }
  return value - difference * kMillisPerMinute;
}

}  // namespace ankieta
