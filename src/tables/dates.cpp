#include "tables/dates.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/calendar.h"
#include "tables/tab_text.h"

namespace ankieta {
namespace {

// All arithmetic runs on whole milliseconds (WallMillis) and becomes a
// TDateTime only at the end, so that a value landing exactly on midnight is
// that midnight and never a floating-point hair before it.
using calendar::DaysFromCivil;
using calendar::IsLeapYear;
using calendar::IsoWeekday;
using calendar::kMillisPerDay;
using calendar::kMillisPerHour;
using calendar::kMillisPerMinute;
using calendar::kMillisPerSecond;
constexpr std::int64_t kMinutesPerDay = 24 * 60;

TDateTime ToDays(WallMillis millis) {
  // Exact enough: below 2^53 ms the division is correctly rounded, and no
  // value that is not a whole day can round up to one (see WholeDay).
  return static_cast<double>(millis) / static_cast<double>(kMillisPerDay);
}

// A date that TDateTime can encode: year 1 to 9999, month 1 to 12, day
// within the month. Pieces arrive as any 32-bit number, so every range is
// checked before the numbers are used.
std::optional<std::int64_t> EncodeDate(std::int64_t year, std::int64_t month,
                                       std::int64_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > calendar::DaysInMonth(year, static_cast<int>(month))) {
    return std::nullopt;
  }
  return DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day));
}

// A time of day, as milliseconds into the day; a leap second or 24:00 is
// not a time of day here (the ISO reading rolls those over itself).
std::optional<std::int64_t> EncodeTime(std::int64_t hour, std::int64_t minute,
                                       std::int64_t second,
                                       std::int64_t millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || millisecond < 0 || millisecond > 999) {
    return std::nullopt;
  }
  return hour * kMillisPerHour + minute * kMillisPerMinute +
         second * kMillisPerSecond + millisecond;
}

// ---- ISO 8601 --------------------------------------------------------------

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

// An ISO 8601 text as a local wall-clock value. Texts without an offset
// (or with Z or a zero offset) are UTC and converted by the zone's rules; a
// non-zero offset is compared with the local offset in force.
std::optional<WallMillis> ReadIso(std::string_view text, const TimeZone& zone) {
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

// ---- Dash and dot forms ----------------------------------------------------

// The byte offset of the character at a 0-based index of UTF-8 text, or npos
// when the text is shorter. The forms are recognised by character positions,
// not bytes, so that a letter such as 'ą' before a separator counts once.
std::size_t CharOffset(std::string_view text, std::size_t index) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if ((byte & 0xC0) == 0x80) continue;  // inside a character
    if (index == 0) return pos;
    --index;
  }
  return std::string_view::npos;
}

// The first pieces of a text split at every separator (empty pieces kept,
// the empty text giving none), and how many pieces there are in all.
struct Pieces {
  std::array<std::string_view, 3> first;
  std::size_t count = 0;

  std::string_view operator[](std::size_t i) const {
    return i < count && i < first.size() ? first[i] : std::string_view();
  }
};

Pieces SplitPieces(std::string_view text, char separator) {
  Pieces pieces;
  if (text.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (pieces.count < pieces.first.size()) {
      pieces.first[pieces.count] =
          text.substr(start, end == std::string_view::npos ? end : end - start);
    }
    ++pieces.count;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

bool IsDashForm(std::string_view text) {
  const std::size_t fifth = CharOffset(text, 4);
  const std::size_t eighth = CharOffset(text, 7);
  return CharOffset(text, 9) != std::string_view::npos && text[fifth] == '-' &&
         text[eighth] == '-';
}

bool IsDotForm(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view rest = text.substr(dot + 1);
  return rest.substr(0, CharOffset(rest, 10)).find('.') !=
         std::string_view::npos;
}

enum class DateOrder { kYearMonthDay, kDayMonthYear };

// The dash form (year-month-day) or the dot form (day.month.year), each
// optionally followed by a space and h:m:s; local as written. std::nullopt
// when a date piece is no integer text or the date or time does not encode.
std::optional<WallMillis> ReadLocalForm(std::string_view text, char separator,
                                        DateOrder order) {
  const Pieces parts = SplitPieces(text, ' ');
  const Pieces date = SplitPieces(parts[0], separator);
  WallMillis value = 0;
  // Other than three date pieces: no date, yet the text is accepted.
  if (date.count == 3) {
    const auto first = ParseIntegerText(date[0]);
    const auto month = ParseIntegerText(date[1]);
    const auto last = ParseIntegerText(date[2]);
    if (!first || !month || !last) return std::nullopt;
    const auto days = order == DateOrder::kYearMonthDay
                          ? EncodeDate(*first, *month, *last)
                          : EncodeDate(*last, *month, *first);
    if (!days) return std::nullopt;
    value = *days * kMillisPerDay;
  }
  if (parts.count >= 2) {
    // Time pieces are read leniently: what is no integer text counts as 0.
    const Pieces clock = SplitPieces(parts[1], ':');
    const auto millis = EncodeTime(ParseIntegerText(clock[0]).value_or(0),
                                   ParseIntegerText(clock[1]).value_or(0),
                                   ParseIntegerText(clock[2]).value_or(0), 0);
    if (!millis) return std::nullopt;
    value += *millis;
  }
  return value;
}

std::optional<WallMillis> ReadField(std::string_view text,
                                    const TimeZone& zone) {
  try {
    if (const auto iso = ReadIso(text, zone)) return iso;
  } catch (...) {
    // A zone service that fails is a failed ISO reading; the other forms
    // need no zone.
  }
  if (IsDashForm(text)) {
    if (const auto dash = ReadLocalForm(text, '-', DateOrder::kYearMonthDay)) {
      return dash;
    }
  }
  if (IsDotForm(text)) {
    return ReadLocalForm(text, '.', DateOrder::kDayMonthYear);
  }
  return std::nullopt;
}

// FormatDay's limit: far beyond any date the system can hold, yet small
// enough for exact 64-bit calendar arithmetic.
constexpr double kMaxFormattedDays = 1e15;

void AppendTwoDigits(std::string& text, std::int64_t number) {
  text += static_cast<char>('0' + number / 10);
  text += static_cast<char>('0' + number % 10);
}

}  // namespace

TDateTime WholeDay(TDateTime value) {
  // Adding 0.0 turns the -0.0 of a small negative value into 0.
  return std::trunc(value) + 0.0;
}

bool TryParseDate(std::string_view field, const TimeZone& zone,
                  TDateTime& value) {
  value = 0;
  try {
    const std::string_view text = Trim(CleanField(field));
    if (text.empty()) return false;
    const auto millis = ReadField(text, zone);
    if (!millis) return false;
    value = ToDays(*millis);
    return true;
  } catch (...) {
    // Nothing below is expected to throw; the routine never does.
    value = 0;
    return false;
  }
}

// Years from 1 on are written with at least four digits (more past 9999).
// Values before 0001-01-01, which only arithmetic on dates can produce, are
// written with the astronomical year as ISO 8601 does: 0000 is 1 BC, then a
// minus sign and at least four digits (31.12.0000, 31.12.-0001). A value
// that is not finite or lies more than 10^15 days from 1899-12-30 is no date
// the system can hold and gives the empty text, like 0.
std::string FormatDay(TDateTime value) {
  if (value == 0) return std::string();
  const double whole = std::trunc(value);
  if (!(std::fabs(whole) <= kMaxFormattedDays)) return std::string();
  const calendar::CivilDate date = calendar::CivilFromDays(static_cast<std::int64_t>(whole));

  std::string text;
  AppendTwoDigits(text, date.day);
  text += '.';
  AppendTwoDigits(text, date.month);
  text += '.';
  if (date.year < 0) text += '-';
  const std::string year =
      std::to_string(date.year < 0 ? -date.year : date.year);
  if (year.size() < 4) text.append(4 - year.size(), '0');
  text += year;
  return text;
}

}  // namespace ankieta
