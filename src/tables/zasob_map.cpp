#include "tables/zasob_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "base/open_addressing.h"
#include "base/text_hash.h"

namespace ankieta {

namespace {

constexpr std::uint64_t kTagMask = ~std::uint64_t{0xFFFFFFFFu};

// Where part lies within whole, if it does, as an offset from whole's start.
std::optional<std::size_t> OffsetWithin(std::string_view part,
                                        std::string_view whole) {
  if (part.data() == nullptr || whole.data() == nullptr) return std::nullopt;
  const auto start = reinterpret_cast<std::uintptr_t>(whole.data());
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  if (at < start || at - start > whole.size() ||
      part.size() > whole.size() - (at - start)) {
    return std::nullopt;
  }
  return at - start;
}

// A whole day that a 32-bit number holds. The range is checked before the
// conversion: converting a double outside it is undefined.
bool IsInt32Day(double day) {
  return day >= std::numeric_limits<std::int32_t>::min() &&
         day <= std::numeric_limits<std::int32_t>::max() &&
         day == std::trunc(day);
}

}  // namespace

std::uint32_t ZasobRecords::Add(const TZasobRec& record) {
  if (compact_.size() >= kNone) throw std::bad_alloc();
  constexpr std::size_t kField = std::numeric_limits<std::uint16_t>::max();
  const std::string_view line = record.SourceLine;
  const std::optional<std::size_t> kerg = OffsetWithin(record.KERG, line);
  const std::optional<std::size_t> operat = OffsetWithin(record.OPERAT, line);
  const double day = record.DataPrzyjecia;
  Compact entry;
  // The compact form: both fields within the first 64 KiB of their line,
  // which is shorter than 4 GiB, and a day a 32-bit number holds.
  if (kerg && operat && *kerg + record.KERG.size() <= kField &&
      *operat + record.OPERAT.size() <= kField && line.size() < kNone &&
      IsInt32Day(day)) {
    entry.line = line.data();
    entry.size = static_cast<std::uint32_t>(line.size());
    entry.day = static_cast<std::int32_t>(day);
    entry.kerg_offset = static_cast<std::uint16_t>(*kerg);
    entry.kerg_size = static_cast<std::uint16_t>(record.KERG.size());
    entry.operat_offset = static_cast<std::uint16_t>(*operat);
    entry.operat_size = static_cast<std::uint16_t>(record.OPERAT.size());
  } else {
    if (whole_.size() >= kNone) throw std::bad_alloc();
    entry.size = static_cast<std::uint32_t>(whole_.size());
    whole_.push_back(record);
  }
  compact_.push_back(entry);
  return static_cast<std::uint32_t>(compact_.size() - 1);
}

TZasobRec ZasobRecords::At(std::uint32_t number) const {
  const Compact& entry = compact_[number];
  if (entry.line == nullptr) return whole_[entry.size];
  return {KergOf(number),
          OperatOf(number),
          static_cast<double>(entry.day),
          {entry.line, entry.size}};
}

std::string_view ZasobRecords::KergOf(std::uint32_t number) const {
  const Compact& entry = compact_[number];
  if (entry.line == nullptr) return whole_[entry.size].KERG;
  return {entry.line + entry.kerg_offset, entry.kerg_size};
}

std::string_view ZasobRecords::OperatOf(std::uint32_t number) const {
  const Compact& entry = compact_[number];
  if (entry.line == nullptr) return whole_[entry.size].OPERAT;
  return {entry.line + entry.operat_offset, entry.operat_size};
}

void ZasobRecords::PrefetchLine(std::uint32_t number) const {
  const Compact& entry = compact_[number];
  // The number and the operat are fields of the line, near its start.
  if (entry.line != nullptr) {
    PrefetchForRead(entry.line);
    PrefetchForRead(entry.line + entry.operat_offset);
  }
}

void ZasobMap::reserve(std::size_t count) {
  // A register map is mostly asked for keys it does not hold: every
  // approval is looked up by registration number first, and few operats are
  // one. A search for a missing key runs on to the first free slot, about
  // five slots on at two thirds full and often in the next cache line; at
  // half full, two or three. So a map is made half full (at 10^6, 4 MB more
  // a map; a million missing keys looked up in 0.13-0.18 s instead of
  // 0.20-0.23 s, present ones in 0.13-0.17 s instead of 0.15-0.20 s).
  const std::size_t wanted = std::max(SlotCountFor(count), 2 * count);
  if (wanted > slots_.size()) Rehash(wanted);
}

void ZasobMap::Release() {
  slots_ = std::vector<Slot>();
  size_ = 0;
}

void ZasobMap::Put(std::uint32_t number) {
  const std::string_view key = KeyOf(number);
  Put(number, key, HashText(key));
}

void ZasobMap::PutAll(std::uint32_t begin, std::uint32_t end) {
  // The records and their lines are read in order, but each slot lies at a
  // random place in a table of megabytes: a key is hashed some records
  // ahead and its slot fetched meanwhile (filling a county's two maps
  // 0.36 s -> 0.18 s).
  constexpr std::uint32_t kAhead = 8;
  std::uint64_t hashes[kAhead];
  auto hash_ahead = [&](std::uint32_t number) {
    const std::uint64_t hash = HashText(KeyOf(number));
    hashes[number % kAhead] = hash;
    Prefetch(hash);
  };
  for (std::uint32_t n = begin; n < end && n - begin < kAhead; ++n)
    hash_ahead(n);
  for (std::uint32_t n = begin; n < end; ++n) {
    const std::uint64_t hash = hashes[n % kAhead];
    if (end - n > kAhead) hash_ahead(n + kAhead);
    Put(n, KeyOf(n), hash);
  }
}

void ZasobMap::Put(std::uint32_t number, std::string_view key,
                   std::uint64_t hash) {
  if (MustGrowFor(size_, slots_.size()))
    Rehash(std::max<std::size_t>(slots_.size() * 2, 16));
  Slot& slot = slots_[SlotOf(key, hash)];
  if (slot == 0) ++size_;
  slot = (hash & kTagMask) | (std::uint64_t{number} + 1);
}

void ZasobMap::FindMany(std::span<const std::string_view> keys,
                        std::span<std::uint32_t> found) const {
  for (std::size_t i = 0; i < keys.size(); ++i) found[i] = Find(keys[i]);
}

std::uint32_t ZasobMap::Find(std::string_view key) const {
  return Find(key, HashText(key));
}

std::uint32_t ZasobMap::Find(std::string_view key, std::uint64_t hash) const {
  if (slots_.empty()) return ZasobRecords::kNone;
  const Slot slot = slots_[SlotOf(key, hash)];
  if (slot == 0) return ZasobRecords::kNone;
  return static_cast<std::uint32_t>((slot & 0xFFFFFFFFu) - 1);
}

std::size_t ZasobMap::SlotOf(std::string_view key, std::uint64_t hash) const {
  const std::uint64_t tag = hash & kTagMask;
  return ProbeSlot(
      slots_, hash, [](Slot slot) { return slot == 0; },
      [&](Slot slot) {
        return (slot & kTagMask) == tag &&
               KeyOf(static_cast<std::uint32_t>((slot & 0xFFFFFFFFu) - 1)) ==
                   key;
      });
}

void ZasobMap::Rehash(std::size_t slot_count) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slot_count, 0);
  for (const Slot slot : old) {
    if (slot == 0) continue;
    // Every key is in the table once: only free slots stop the search.
    const std::uint64_t hash =
        HashText(KeyOf(static_cast<std::uint32_t>((slot & 0xFFFFFFFFu) - 1)));
    slots_[ProbeSlot(
        slots_, hash, [](Slot s) { return s == 0; },
        [](Slot) { return false; })] = (hash & kTagMask) | (slot & 0xFFFFFFFFu);
  }
}

void ZasobMap::Prefetch(std::uint64_t hash) const {
  if (slots_.empty()) return;
  PrefetchForRead(&slots_[HomeSlot(hash, slots_.size())]);
}

std::uint32_t ZasobMap::LikelyRecord(std::uint64_t hash) const {
  const std::size_t at = LikelySlot(
      slots_, hash, [](Slot slot) { return slot == 0; },
      [&](Slot slot) { return (slot & kTagMask) == (hash & kTagMask); });
  if (at == kNoLikelySlot) return ZasobRecords::kNone;
  return static_cast<std::uint32_t>((slots_[at] & 0xFFFFFFFFu) - 1);
}

bool ZasobMap::PrefetchRecord(std::uint64_t hash) const {
  const std::uint32_t number = LikelyRecord(hash);
  if (number == ZasobRecords::kNone) return false;
  records_.Prefetch(number);
  return true;
}

bool ZasobMap::PrefetchLine(std::uint64_t hash) const {
  const std::uint32_t number = LikelyRecord(hash);
  if (number == ZasobRecords::kNone) return false;
  records_.PrefetchLine(number);
  return true;
}

}  // namespace ankieta
