// Windows: local time. The time-zone API's rules, year by year, answer the
// date reading's questions about offsets; the local clock tells today.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

#include "base/calendar.h"
#include "platform/win32_env.h"

namespace ankieta::win32 {

namespace {

// Whole days since 1899-12-30 in the proleptic Gregorian calendar, for any
// year: the zone rules below are applied to years far outside the range the
// Windows calls accept.
using calendar::DaysFromCivil;
using calendar::DaysInMonth;
using calendar::FloorDiv;
using calendar::kMillisPerDay;
using calendar::kMillisPerMinute;

std::int64_t YearOfDays(std::int64_t days) {
  return calendar::CivilFromDays(days).year;
}

// One year's rules of a Windows zone: offsets in minutes east of UTC and, when
// the zone observes daylight saving, the two transition dates in the
// SYSTEMTIME convention of TIME_ZONE_INFORMATION.
struct ZoneRules {
  std::int64_t standard_offset = 0;
  std::int64_t daylight_offset = 0;
  bool has_daylight = false;
  SYSTEMTIME daylight_start{};  // on the standard-time clock
  SYSTEMTIME daylight_end{};    // on the daylight-time clock
};

ZoneRules RulesOf(const TIME_ZONE_INFORMATION& info) {
  ZoneRules rules;
  rules.standard_offset =
      -(static_cast<std::int64_t>(info.Bias) + info.StandardBias);
  rules.daylight_offset =
      -(static_cast<std::int64_t>(info.Bias) + info.DaylightBias);
  rules.has_daylight =
      info.StandardDate.wMonth >= 1 && info.StandardDate.wMonth <= 12 &&
      info.DaylightDate.wMonth >= 1 && info.DaylightDate.wMonth <= 12 &&
      rules.daylight_offset != rules.standard_offset;
  rules.daylight_start = info.DaylightDate;
  rules.daylight_end = info.StandardDate;
  return rules;
}

// The wall-clock moment, in milliseconds since 1899-12-30, at which a
// transition happens in the given year. With wYear zero the date is "the
// wDay-th wDayOfWeek of the month" (5 meaning the last); otherwise it is a
// fixed month and day, which we repeat in every year.
std::int64_t TransitionIn(std::int64_t year, const SYSTEMTIME& when) {
  const int month = when.wMonth;
  const int last = DaysInMonth(year, month);
  int day;
  if (when.wYear == 0) {
    // Sunday is 0, as in SYSTEMTIME.
    const int first_weekday =
        calendar::WeekdayFromSunday(DaysFromCivil(year, month, 1));
    const int week = std::clamp<int>(when.wDay, 1, 5);
    day = 1 + ((when.wDayOfWeek - first_weekday) % 7 + 7) % 7 + (week - 1) * 7;
    while (day > last) day -= 7;
  } else {
    day = std::min<int>(std::max<int>(when.wDay, 1), last);
  }
  const std::int64_t time =
      ((std::int64_t{when.wHour} * 60 + when.wMinute) * 60 + when.wSecond) *
          1000 +
      when.wMilliseconds;
  return DaysFromCivil(year, month, day) * kMillisPerDay + time;
}

// True when value lies in [from, to) read on a yearly circle: a southern zone
// keeps daylight saving across the new year, so its start follows its end.
bool InYearlySpan(std::int64_t value, std::int64_t from, std::int64_t to) {
  return from <= to ? (from <= value && value < to)
                    : (value >= from || value < to);
}

// The local zone as the Windows time-zone API describes it, year by year
// (dynamic daylight-saving rules included). Windows answers for the years
// 1601 to 30827; a year outside them takes the rules of the nearest of those
// years, with the transition dates worked out in its own calendar year.
class WindowsZone : public TimeZone {
 public:
  WindowsZone() {
    const DWORD id = GetDynamicTimeZoneInformation(&zone_);
    valid_ = id != TIME_ZONE_ID_INVALID;
  }

  WallMillis UtcToLocal(WallMillis utc) const override {
    // The rules are those of the year on the standard clock; the current
    // bias is close enough to find that year.
    const std::int64_t year = YearOfDays(FloorDiv(
        utc - std::int64_t{zone_.Bias} * kMillisPerMinute, kMillisPerDay));
    const ZoneRules rules = RulesForYear(year);
    const std::int64_t standard = rules.standard_offset * kMillisPerMinute;
    if (!rules.has_daylight) return utc + standard;
    // On the UTC clock daylight saving runs from its start, read on the
    // standard clock, to its end, read on the daylight clock.
    const std::int64_t daylight = rules.daylight_offset * kMillisPerMinute;
    const std::int64_t start =
        TransitionIn(year, rules.daylight_start) - standard;
    const std::int64_t end = TransitionIn(year, rules.daylight_end) - daylight;
    return utc + (InYearlySpan(utc, start, end) ? daylight : standard);
  }

  std::optional<std::int32_t> OffsetAtLocal(WallMillis local) const override {
    const std::int64_t year = YearOfDays(FloorDiv(local, kMillisPerDay));
    const ZoneRules rules = RulesForYear(year);
    if (!rules.has_daylight) {
      return static_cast<std::int32_t>(rules.standard_offset * 60);
    }
    // The clock jumps by shift at the start (from start to start + shift)
    // and back at the end (from end to end - shift). With a forward shift
    // the hour after the start does not exist and the hour before the end
    // occurs twice; a backward shift swaps the two. In the repeated hour the
    // standard offset holds.
    const std::int64_t shift =
        (rules.daylight_offset - rules.standard_offset) * kMillisPerMinute;
    const std::int64_t start = TransitionIn(year, rules.daylight_start);
    const std::int64_t end = TransitionIn(year, rules.daylight_end);
    const std::int64_t forward = std::max<std::int64_t>(shift, 0);
    const bool skipped = shift > 0 ? InYearlySpan(local, start, start + shift)
                                   : InYearlySpan(local, end, end - shift);
    if (skipped) return std::nullopt;
    const bool daylight = InYearlySpan(local, start + forward, end - forward);
    return static_cast<std::int32_t>(
        (daylight ? rules.daylight_offset : rules.standard_offset) * 60);
  }

 private:
  ZoneRules RulesForYear(std::int64_t year) const {
    if (!valid_) return ZoneRules();  // no zone known: UTC
    if (zone_.DynamicDaylightTimeDisabled) {
      // The user switched off automatic daylight saving: the bias alone.
      ZoneRules rules;
      rules.standard_offset = rules.daylight_offset = -zone_.Bias;
      return rules;
    }
    const USHORT clamped = static_cast<USHORT>(
        std::min<std::int64_t>(std::max<std::int64_t>(year, 1601), 30827));
    // Each thread keeps the years it has asked for: a million dates read on
    // every core at once would otherwise queue on the lock of the cache all
    // threads share.
    struct Kept {
      const WindowsZone* zone = nullptr;
      USHORT year = 0;
      ZoneRules rules;
    };
    thread_local std::array<Kept, 64> kept;
    static_assert(std::is_trivially_destructible_v<decltype(kept)>);
    Kept& entry = kept[clamped % kept.size()];
    if (entry.zone != this || entry.year != clamped)
      entry = {this, clamped, SharedRulesForYear(clamped)};
    return entry.rules;
  }

  ZoneRules SharedRulesForYear(USHORT clamped) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = cache_.find(clamped);
    if (found != cache_.end()) return found->second;
    TIME_ZONE_INFORMATION info{};
    DYNAMIC_TIME_ZONE_INFORMATION zone = zone_;
    ZoneRules rules;
    if (GetTimeZoneInformationForYear(clamped, &zone, &info)) {
      rules = RulesOf(info);
    } else {
      // No per-year data for this zone: the current rules hold for all years.
      info.Bias = zone_.Bias;
      info.StandardBias = zone_.StandardBias;
      info.DaylightBias = zone_.DaylightBias;
      info.StandardDate = zone_.StandardDate;
      info.DaylightDate = zone_.DaylightDate;
      rules = RulesOf(info);
    }
    cache_.emplace(clamped, rules);
    return rules;
  }

  DYNAMIC_TIME_ZONE_INFORMATION zone_{};
  bool valid_ = false;
  mutable std::mutex mutex_;
  mutable std::map<USHORT, ZoneRules> cache_;
};

}  // namespace

const TimeZone& LocalZone() {
  static const WindowsZone zone;
  return zone;
}

std::int32_t Today() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return static_cast<std::int32_t>(
      DaysFromCivil(now.wYear, now.wMonth, now.wDay));
}

}  // namespace ankieta::win32
