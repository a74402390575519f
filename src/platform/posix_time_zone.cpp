// Linux: local time. The C library's time zone (which follows TZ) answers
// the date reading's questions about offsets, and tells today's date.

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "base/calendar.h"
#include "platform/posix_env.h"

namespace ankieta::posix {

namespace {

using calendar::FloorDiv;
using calendar::kMillisPerSecond;
using calendar::kSecondsPerDay;
using calendar::kUnixEpochDay;
constexpr std::int64_t kUnixEpochSeconds = kUnixEpochDay * kSecondsPerDay;

// The offset from UTC in force at a Unix time, by the C library's zone
// (which follows TZ); nullopt where the C library cannot tell.
std::optional<std::int64_t> OffsetAtUnixTime(std::int64_t unix_seconds) {
  if (unix_seconds < std::numeric_limits<time_t>::min() ||
      unix_seconds > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  const time_t moment = static_cast<time_t>(unix_seconds);
  struct tm broken_down;
  if (::localtime_r(&moment, &broken_down) == nullptr) return std::nullopt;
  return broken_down.tm_gmtoff;
}

// The zone's answers are asked for a million dates that fall on a few
// thousand days, and the C library works each out afresh under a lock that
// every thread shares; so the offsets near each day asked about are worked
// out once for the process, for as long as TZ names the same zone, and the
// one offset all round a day, where there is one, is read by every thread
// without a lock. (Setting TZ to a value again gives back the same text, so
// the text's address tells the zone as well as the text would.)
class CLibraryZone : public TimeZone {
 public:
  WallMillis UtcToLocal(WallMillis utc) const override {
    // Nearly every day of a zone lies far from its clock changes, and then
    // one offset holds for all of it.
    const std::int64_t day = FloorDiv(
        FloorDiv(utc, kMillisPerSecond) - kUnixEpochSeconds, kSecondsPerDay);
    if (const std::optional<std::int64_t> offset = OnlyOffsetNear(day))
      return AddOffset(utc, *offset);
    return ComputeUtcToLocal(utc);
  }

  // A wall-clock value was in force at the instants local - offset for
  // which that offset holds. The offsets near the value are those in force
  // within a little more than a day either side (no zone is further than
  // that from UTC), and each is kept only if it really holds at its
  // instant. None holds in the hour that the clocks skip; two hold in the
  // hour they repeat, where the later one, in force once the clocks are
  // back, is the standard offset and the smaller of the two.
  std::optional<std::int32_t> OffsetAtLocal(WallMillis local) const override {
    const std::int64_t local_seconds =
        FloorDiv(local, kMillisPerSecond) - kUnixEpochSeconds;
    const std::int64_t day = FloorDiv(local_seconds, kSecondsPerDay);
    // With one offset all round the day, it is the one in force.
    if (const std::optional<std::int64_t> offset = OnlyOffsetNear(day))
      return static_cast<std::int32_t>(*offset);
    std::optional<std::int64_t> standard;
    const Near near = NearDay(day);
    for (std::int64_t offset : near.offsets) {
      if (OffsetAtUnixTime(local_seconds - offset) == offset &&
          (!standard || offset < *standard)) {
        standard = offset;
      }
    }
    if (!standard) return std::nullopt;
    return static_cast<std::int32_t>(*standard);
  }

 private:
  // utc moved by an offset in seconds; utc itself where that overflows.
  static WallMillis AddOffset(WallMillis utc, std::int64_t offset) {
    WallMillis local;
    if (__builtin_add_overflow(utc, offset * kMillisPerSecond, &local))
      return utc;
    return local;
  }

  static WallMillis ComputeUtcToLocal(WallMillis utc) {
    const std::optional<std::int64_t> offset =
        OffsetAtUnixTime(FloorDiv(utc, kMillisPerSecond) - kUnixEpochSeconds);
    return offset ? AddOffset(utc, *offset) : utc;
  }

  // The offsets in force at some instant from 27 hours before a local day
  // to 27 hours after it, probed hour by hour (every zone keeps an offset
  // far longer than that), and whether every probe had an answer.
  struct Near {
    std::vector<std::int64_t> offsets;
    bool all_known = true;
  };
  struct Kept {
    const char* zone_name = nullptr;
    bool known = false;
    std::int64_t day = 0;
    Near near;
    bool Holds(std::int64_t d, const char* zone) const {
      return known && day == d && zone_name == zone;
    }
  };
  static constexpr std::size_t kKept = 8192;  // 22 years of days

  static Near NearDay(std::int64_t day) {
    return SharedNearDay(day, std::getenv("TZ")).near;
  }

  static Kept SharedNearDay(std::int64_t day, const char* zone_name) {
    static std::mutex mutex;
    static std::vector<Kept> shared(kKept);
    const std::lock_guard lock(mutex);
    OneOffsets& one = TheOneOffsets();
    if (one.zone.load(std::memory_order_relaxed) != zone_name) {
      for (std::atomic<std::uint64_t>& word : one.words)
        word.store(0, std::memory_order_relaxed);
      one.zone.store(zone_name, std::memory_order_release);
    }
    Kept& entry = shared[static_cast<std::uint64_t>(day) & (kKept - 1)];
    if (entry.Holds(day, zone_name)) return entry;
    Near& near = entry.near;
    near.offsets.clear();
    near.all_known = true;
    const std::int64_t start = day * kSecondsPerDay;
    for (std::int64_t hour = -27; hour <= 24 + 27; ++hour) {
      const std::optional<std::int64_t> offset =
          OffsetAtUnixTime(start + hour * 3600);
      if (!offset) {
        near.all_known = false;
      } else if (std::find(near.offsets.begin(), near.offsets.end(), *offset) ==
                 near.offsets.end()) {
        near.offsets.push_back(*offset);
      }
    }
    entry.zone_name = zone_name;
    entry.day = day;
    entry.known = true;
    return entry;
  }

  // The answers of OnlyOffsetNear, read by every thread without a lock: a
  // day and its answer packed in one word (0 for none yet), for the zone
  // that zone names. The offset, under a day either way, is kept as
  // offset + kOffsetBase, and 1 stands for a day without one offset.
  struct OneOffsets {
    std::array<std::atomic<std::uint64_t>, kKept> words{};
    std::atomic<const char*> zone{nullptr};
  };
  static constexpr std::int64_t kOffsetBase = std::int64_t{1} << 20;
  static OneOffsets& TheOneOffsets() {
    static OneOffsets one;
    return one;
  }

  // The offset in force all through a day and 27 hours either side, when
  // one is.
  static std::optional<std::int64_t> OnlyOffsetNear(std::int64_t day) {
    const char* zone_name = std::getenv("TZ");
    OneOffsets& one = TheOneOffsets();
    std::atomic<std::uint64_t>& word =
        one.words[static_cast<std::uint64_t>(day) & (kKept - 1)];
    const bool fits = day == static_cast<std::int32_t>(day);
    std::uint64_t packed = word.load(std::memory_order_acquire);
    if (!fits || one.zone.load(std::memory_order_acquire) != zone_name ||
        packed >> 32 != static_cast<std::uint32_t>(day) ||
        (packed & 0xFFFFFFFFu) == 0) {
      const Near near = SharedNearDay(day, zone_name).near;
      const bool single = near.all_known && near.offsets.size() == 1 &&
                          std::abs(near.offsets.front()) < kOffsetBase;
      packed =
          std::uint64_t{static_cast<std::uint32_t>(day)} << 32 |
          (single
               ? static_cast<std::uint32_t>(near.offsets.front() + kOffsetBase)
               : 1u);
      if (fits) word.store(packed, std::memory_order_release);
    }
    if ((packed & 0xFFFFFFFFu) == 1) return std::nullopt;
    return static_cast<std::int64_t>(packed & 0xFFFFFFFFu) - kOffsetBase;
  }
};

}  // namespace

const TimeZone& LocalZone() {
  static const CLibraryZone zone;
  return zone;
}

std::int32_t Today() {
  const time_t now = ::time(nullptr);
  const std::int64_t offset = OffsetAtUnixTime(now).value_or(0);
  return static_cast<std::int32_t>(
      FloorDiv(static_cast<std::int64_t>(now) + offset, kSecondsPerDay) +
      kUnixEpochDay);
}

}  // namespace ankieta::posix
