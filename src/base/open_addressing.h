#ifndef ANKIETA_BASE_OPEN_ADDRESSING_H_
#define ANKIETA_BASE_OPEN_ADDRESSING_H_

// The probing core of the run's hash tables. A county's tables hold a
// million keys each, so a table is one array of slots (no node per key),
// and a key is looked for from its home slot onward, one slot at a time
// (linear probing: the next slot is most often in the same cache line). A
// table is made two thirds full at most (a table asked mostly for keys it
// does not hold may take more room) and grows at three quarters.
// Entries are never removed, so a free slot ends every search.
//
// A table's size is not rounded up to a power of two: rounded, a table for
// three million keys took four times the memory of one for a million, and
// the run's memory and time grew faster than its data. A hash is brought
// into the table's range by multiplying instead of masking.
//
// What a slot holds, and how it tells a key, is each table's own.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ankieta {

// The slot count for entries keys: at least 16, with the keys filling two
// thirds of it (a search for a key that is not there, common in matching,
// then passes about four slots; at three quarters, eight).
inline std::size_t SlotCountFor(std::size_t entries) {
  return std::max<std::size_t>(entries + entries / 2 + 1, 16);
}

// Whether a table of slot_count slots holding entries keys must grow
// before it takes one more.
inline bool MustGrowFor(std::size_t entries, std::size_t slot_count) {
  return (entries + 1) * 4 > slot_count * 3;
}

// The home slot of a hash in a table of slot_count slots: the low half of
// the hash (the tables keep the high half in their slots to tell keys
// apart) scaled to the slot count, which is one multiplication where a
// division would cost tens of cycles. Tables of more than 2^32 slots,
// beyond any county, take the remainder.
inline std::size_t HomeSlot(std::uint64_t hash, std::size_t slot_count) {
  constexpr std::uint64_t kLowHalf = 0xFFFFFFFFu;
  if (slot_count <= kLowHalf + 1) {
    return static_cast<std::size_t>(((hash & kLowHalf) * slot_count) >> 32);
  }
  return static_cast<std::size_t>(hash % slot_count);
}

// The position of the first slot, from hash's home on, that is free or
// holds the key that holds_key tells.
template <typename Slots, typename IsFree, typename HoldsKey>
std::size_t ProbeSlot(const Slots& slots, std::uint64_t hash,
                      const IsFree& is_free, const HoldsKey& holds_key) {
  const std::size_t count = slots.size();
  std::size_t i = HomeSlot(hash, count);
  while (!is_free(slots[i]) && !holds_key(slots[i]))
    if (++i == count) i = 0;
  return i;
}

// A table's slots are fetched ahead of a search by a key's hash alone, and
// what the slot names fetched after them, before the key itself is compared:
// the slot that most likely holds the key is the first of its first few
// slots from hash's home whose hash bits has_tag tells match, before any
// free one (a table holds many of its keys past their first slot, each that
// shares a slot with one put before it, nearly all within a few more).
// npos when none does: the key is then most likely not in the table.
inline constexpr std::size_t kNoLikelySlot = static_cast<std::size_t>(-1);
template <typename Slots, typename IsFree, typename HasTag>
std::size_t LikelySlot(const Slots& slots, std::uint64_t hash,
                       const IsFree& is_free, const HasTag& has_tag) {
  constexpr std::size_t kLooked = 4;
  const std::size_t count = slots.size();
  if (count == 0) return kNoLikelySlot;
  std::size_t i = HomeSlot(hash, count);
  for (std::size_t looked = 0; looked < kLooked; ++looked) {
    if (is_free(slots[i])) break;
    if (has_tag(slots[i])) return i;
    if (++i == count) i = 0;
  }
  return kNoLikelySlot;
}

}  // namespace ankieta

#endif  // ANKIETA_BASE_OPEN_ADDRESSING_H_
