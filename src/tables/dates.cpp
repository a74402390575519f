#include "tables/dates.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/calendar.h"
#include "base/text_hash.h"
#include "tables/date_encoding.h"
#include "tables/iso_dates.h"
#include "tables/tab_text.h"

namespace ankieta {
namespace {

using calendar::kMillisPerDay;
using calendar::kMillisPerHour;
using calendar::kMillisPerMinute;
using calendar::kMillisPerSecond;

// All arithmetic runs on whole milliseconds (WallMillis) and becomes a
// TDateTime only at the end, so that a value landing exactly on midnight is
// that midnight and never a floating-point hair before it.
TDateTime ToDays(WallMillis millis) {
  // Exact enough: below 2^53 ms the division is correctly rounded, and no
  // value that is not a whole day can round up to one (see WholeDay).
  return static_cast<double>(millis) / static_cast<double>(kMillisPerDay);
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

// ---- The two forms of nearly every export ------------------------------

// The number written in the digits text[begin, begin + count), or -1 when
// one of them is no digit.
std::int64_t FixedDigits(std::string_view text, std::size_t begin,
                         std::size_t count) {
  std::int64_t number = 0;
  for (std::size_t i = begin; i < begin + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// A form of fixed places: the year's four digits, the month's two and the
// day's two at the offsets given.
struct FixedForm {
  std::size_t year;
  std::size_t month;
  std::size_t day;
};

// The midnight starting the date written in text in form, as written;
// nullopt when a piece is not all digits; an empty value when the pieces
// make no valid date.
std::optional<std::optional<WallMillis>> ReadFixedForm(std::string_view text,
                                                       FixedForm form) {
  const std::int64_t year = FixedDigits(text, form.year, 4);
  const std::int64_t month = FixedDigits(text, form.month, 2);
  const std::int64_t day = FixedDigits(text, form.day, 2);
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  const auto days = EncodeDate(year, month, day);
  if (!days) return std::optional<WallMillis>();
  return std::optional<WallMillis>(*days * kMillisPerDay);
}

// "2024-01-15" and "15.01.2024", the forms the exports write two dates in
// three with and then some, read straight off their ten characters. Each
// gives what the readings below give it: the first is a whole ISO date,
// read as UTC and turned to local time (when the zone fails, the dash form
// reads it as written); the second is the dot form with no time, local as
// written, which no ISO reading takes. nullopt when the text has neither
// form; a form holding no valid date is no date either way.
std::optional<std::optional<WallMillis>> ReadCommonForm(std::string_view text,
                                                        const TimeZone& zone) {
  if (text.size() != 10) return std::nullopt;
  if (text[4] == '-' && text[7] == '-') {
    auto midnight = ReadFixedForm(text, {0, 5, 8});
    if (midnight && *midnight) {
      try {
        **midnight = zone.UtcToLocal(**midnight);
      } catch (...) {
        // The dash form's reading: the date as written.
      }
    }
    return midnight;
  }
  if (text[2] == '.' && text[5] == '.') return ReadFixedForm(text, {6, 3, 0});
  return std::nullopt;
}

std::optional<WallMillis> ReadField(std::string_view text,
                                    const TimeZone& zone) {
  // A county's million dates are nearly all in the two common forms.
  if (const auto common = ReadCommonForm(text, zone)) return *common;
  try {
    if (const auto iso = ReadIso8601(text, zone)) return iso;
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

char* TwoDigits(std::int64_t number, char* out) {
  *out++ = static_cast<char>('0' + number / 10);
  *out++ = static_cast<char>('0' + number % 10);
  return out;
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
char* FormatDayInto(TDateTime value, char* out) {
  char* const room_end = out + kMaxDayText;
  if (value == 0) return out;
  const double whole = std::trunc(value);
  if (!(std::fabs(whole) <= kMaxFormattedDays)) return out;
  const calendar::CivilDate date =
      calendar::CivilFromDays(static_cast<std::int64_t>(whole));
  out = TwoDigits(date.day, out);
  *out++ = '.';
  out = TwoDigits(date.month, out);
  *out++ = '.';
  if (date.year < 0) *out++ = '-';
  const std::int64_t year = date.year < 0 ? -date.year : date.year;
  for (std::int64_t shorter = 1000; shorter > 1; shorter /= 10)
    if (year < shorter) *out++ = '0';
  return std::to_chars(out, room_end, year).ptr;
}

std::string FormatDay(TDateTime value) {
  char text[kMaxDayText];
  return std::string(text, FormatDayInto(value, text));
}

DayReader::DayReader(const TimeZone& zone)
    : zone_(zone), remembered_(kRememberedTexts) {}

bool DayReader::TryReadDay(std::string_view field, TDateTime& day) {
  auto read = [&](TDateTime& value) {
    if (!TryParseDate(field, zone_, value)) {
      value = 0;
      return false;
    }
    value = WholeDay(value);
    return true;
  };
  if (field.size() > kMaxText) return read(day);
  Remembered& slot = remembered_[HashText(field) % remembered_.size()];
  if (slot.size != field.size() ||
      std::memcmp(slot.text, field.data(), field.size()) != 0) {
    slot.is_date = read(slot.day);
    slot.size = static_cast<std::uint8_t>(field.size());
    if (!field.empty()) std::memcpy(slot.text, field.data(), field.size());
  }
  day = slot.day;
  return slot.is_date;
}

}  // namespace ankieta
