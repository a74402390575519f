#ifndef ANKIETA_TABLES_DATES_H_
#define ANKIETA_TABLES_DATES_H_

// Date fields of the exports: reading the forms the exporting systems write
// (ISO 8601, year-month-day with a time, day.month.year) and writing a day
// back as dd.mm.yyyy.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace ankieta {

// Days since 1899-12-30 00:00 (the value 0); the fraction is the time of
// day. 0 stands for "no date" throughout the system.
using TDateTime = double;

// Whole days of a value, truncated toward zero: the form in which every date
// of the system is stored and every day count computed.
TDateTime WholeDay(TDateTime value);

// Reads a date field. Returns false when the text is not a date; the value
// is then not to be used. Returns true with the value read otherwise, which
// may be 0 (a dash or dot form whose date part has other than three pieces).
// ISO 8601 values without an offset are taken as UTC and converted to local
// time by zone; the dash and dot forms are local as written. Never throws.
bool TryParseDate(std::string_view field, const TimeZone& zone,
                  TDateTime& value);

// Whole days of date fields, as TryParseDate and WholeDay give them, for a
// reader of many fields among which few texts recur: an approval list holds
// a million dates on a few thousand days. Each text is read once and its
// day remembered; a text remembered is forgotten when another takes its
// place, and a long one is read every time. Serves one thread.
class DayReader {
 public:
  explicit DayReader(const TimeZone& zone);

  // Whether field reads as a date; if so, its whole day in day.
  bool TryReadDay(std::string_view field, TDateTime& day);

 private:
  static constexpr std::size_t kRememberedTexts = 4096;
  static constexpr std::size_t kMaxText = 22;
  static constexpr std::uint8_t kNoText = 0xFF;
  struct Remembered {
    TDateTime day = 0;
    std::uint8_t size = kNoText;
    bool is_date = false;
    char text[kMaxText];
  };
  static_assert(sizeof(Remembered) == 32);

  const TimeZone& zone_;
  std::vector<Remembered> remembered_;
};

// dd.mm.yyyy of a value's calendar date; the empty text for 0. A year beyond
// 9999 is written with all its digits.
std::string FormatDay(TDateTime value);

// FormatDay's text written at out, which has room for kMaxDayText bytes;
// returns the text's end. (A table's million cells are made so, without a
// string each.)
inline constexpr std::size_t kMaxDayText = 24;
char* FormatDayInto(TDateTime value, char* out);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_DATES_H_
