#ifndef ANKIETA_TESTS_SUPPORT_RULE_ZONE_H_
#define ANKIETA_TESTS_SUPPORT_RULE_ZONE_H_

// Test-side calendar arithmetic, written apart from the code under test,
// and a TimeZone with explicit rules, so that date tests depend neither on
// the process's TZ nor on the platform's zone database (the same tests run
// on Linux and on Windows under Wine).

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace ankieta::testing {

// Days since 1899-12-30 of a calendar date: Howard Hinnant's
// days_from_civil, shifted from 1970-01-01.
inline std::int32_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

class RuleZone : public TimeZone {
 public:
  enum class Dst {
    kNone,
    // EU: last Sunday of March 01:00 UTC to last Sunday of October 01:00 UTC.
    kEu,
    // US: second Sunday of March 02:00 local standard time to first Sunday
    // of November 02:00 local daylight time.
    kUs,
  };

  RuleZone(std::int32_t standard_seconds, Dst dst)
      : standard_(standard_seconds), dst_(dst) {}

  // UTC+1, EU daylight saving (like Europe/Warsaw).
  static RuleZone Warsaw() { return RuleZone(3600, Dst::kEu); }
  // UTC-5, US daylight saving (like America/New_York).
  static RuleZone NewYork() { return RuleZone(-5 * 3600, Dst::kUs); }
  // UTC+9, no daylight saving (like Asia/Tokyo).
  static RuleZone Tokyo() { return RuleZone(9 * 3600, Dst::kNone); }

  WallMillis UtcToLocal(WallMillis utc) const override {
    const Span dst = DstUtc(YearOf(utc));
    const bool summer = dst_ != Dst::kNone && dst.start <= utc && utc < dst.end;
    return utc + Standard() + (summer ? kShift : 0);
  }

  std::optional<std::int32_t> OffsetAtLocal(WallMillis local) const override {
    if (dst_ == Dst::kNone) return standard_;
    const Span dst = DstUtc(YearOf(local));
    // Wall clock: [start+std, start+std+shift) is skipped; from
    // end+std to end+std+shift the clock runs twice, the second time (and so
    // by the contract the whole span) on standard time.
    const WallMillis skipped_from = dst.start + Standard();
    const WallMillis summer_from = skipped_from + kShift;
    const WallMillis summer_to = dst.end + Standard();
    if (skipped_from <= local && local < summer_from) return std::nullopt;
    if (summer_from <= local && local < summer_to) {
      return standard_ + static_cast<std::int32_t>(kShift / 1000);
    }
    return standard_;
  }

 private:
  static constexpr WallMillis kDay = 86400000;
  static constexpr WallMillis kHour = 3600000;
  static constexpr WallMillis kShift = kHour;

  struct Span {
    WallMillis start;  // UTC instant at which daylight saving begins
    WallMillis end;    // UTC instant at which it ends
  };

  WallMillis Standard() const { return WallMillis{standard_} * 1000; }

  static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
  }

  // 1 (Monday) to 7 (Sunday); 1899-12-30 was a Saturday.
  static int Weekday(std::int64_t days) {
    return static_cast<int>(((days % 7 + 7) % 7 + 5) % 7 + 1);
  }

  // The day (since 1899-12-30) of the first Sunday on or after a day.
  static std::int64_t SundayFrom(std::int64_t days) {
    return days + (7 - Weekday(days)) % 7;
  }

  static int YearOf(WallMillis value) {
    const std::int64_t days = FloorDiv(value, kDay);
    int year = 1900 + static_cast<int>(FloorDiv(days * 400, 146097));
    while (DaysFromCivil(year, 1, 1) > days) --year;
    while (DaysFromCivil(year + 1, 1, 1) <= days) ++year;
    return year;
  }

  Span DstUtc(int year) const {
    if (dst_ == Dst::kEu) {
      const std::int64_t march = SundayFrom(DaysFromCivil(year, 3, 25));
      const std::int64_t october = SundayFrom(DaysFromCivil(year, 10, 25));
      return {march * kDay + kHour, october * kDay + kHour};
    }
    const std::int64_t march = SundayFrom(DaysFromCivil(year, 3, 8));
    const std::int64_t november = SundayFrom(DaysFromCivil(year, 11, 1));
    return {march * kDay + 2 * kHour - Standard(),
            november * kDay + 2 * kHour - Standard() - kShift};
  }

  std::int32_t standard_;
  Dst dst_;
};

}  // namespace ankieta::testing

#endif  // ANKIETA_TESTS_SUPPORT_RULE_ZONE_H_
