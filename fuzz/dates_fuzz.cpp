// Date fields: reading any text never throws and gives a finite value; a
// date that reads as a day within the years 1 to 9999 is written as
// dd.mm.yyyy (checked against a separate calendar computation) and that text
// reads back as the same whole day. The dot form is local as written, so the
// round trip holds in any zone.
//
// Run with TZ=Europe/Warsaw (tools/fuzz.sh sets it): the ISO reading then
// crosses real daylight-saving rules.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "tables/dates.h"

namespace {

constexpr double kFirstDay = -693593;  // 01.01.0001
constexpr double kLastDay = 2958465;   // 31.12.9999

// dd.mm.yyyy of a whole day since 1899-12-30 (Howard Hinnant's
// civil_from_days), the year written with at least four digits.
std::string ExpectedDay(std::int64_t days) {
  std::int64_t z = days - 25569 + 719468;  // days since 0000-03-01
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe =
      (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%02lld.%02lld.%04lld",
                static_cast<long long>(day), static_cast<long long>(month),
                static_cast<long long>(year));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const ankieta::TimeZone& zone = ankieta::Env::Default().LocalZone();
  const std::string field(reinterpret_cast<const char*>(data), size);

  ankieta::TDateTime value = 0;
  if (!ankieta::TryParseDate(field, zone, value)) return 0;
  FUZZ_CHECK(std::isfinite(value), field);

  const ankieta::TDateTime whole = ankieta::WholeDay(value);
  FUZZ_CHECK(whole == std::trunc(value), field);
  if (whole == 0) return 0;
  // The ISO reading can step a little past 31.12.9999 (24:00, week 52 day
  // 7, offsets), never far.
  FUZZ_CHECK(whole >= kFirstDay - 2 && whole <= kLastDay + 8, field);

  const std::string text = ankieta::FormatDay(whole);
  if (whole < kFirstDay) return 0;  // before year 1 the form is not defined
  FUZZ_CHECK(text == ExpectedDay(static_cast<std::int64_t>(whole)),
             field + " -> " + text);
  if (value >= 1) {
    FUZZ_CHECK(ankieta::FormatDay(value) == text, field);  // time not shown
  }
  if (whole > kLastDay) return 0;  // a five-digit year does not read back

  ankieta::TDateTime again = 0;
  FUZZ_CHECK(ankieta::TryParseDate(text, zone, again), field + " -> " + text);
  FUZZ_CHECK(ankieta::WholeDay(again) == whole, field + " -> " + text);
  return 0;
}
