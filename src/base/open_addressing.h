#ifndef ANKIETA_BASE_OPEN_ADDRESSING_H_
#define ANKIETA_BASE_OPEN_ADDRESSING_H_

// The probing core of the run's hash tables. A county's tables hold a
// million keys each, so a table is one array of slots (no node per key)
// whose size is a power of two, at most three quarters full, and a key is
// looked for from its home slot onward, one slot at a time (linear
// probing: the next slot is most often in the same cache line). Entries
// are never removed, so a free slot ends every search.
//
// What a slot holds, and how it tells a key, is each table's own.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace ankieta {

// The slot count for entries keys: a power of two, at least 16, with the
// keys filling at most three quarters of it.
inline std::size_t SlotCountFor(std::size_t entries) {
  return std::bit_ceil(std::max<std::size_t>(entries + entries / 3 + 1, 16));
}

// Whether a table of slot_count slots holding entries keys must grow
// before it takes one more.
inline bool MustGrowFor(std::size_t entries, std::size_t slot_count) {
  return (entries + 1) * 4 > slot_count * 3;
}

// The home slot of a hash in a table of slot_count slots.
inline std::size_t HomeSlot(std::uint64_t hash, std::size_t slot_count) {
  return static_cast<std::size_t>(hash) & (slot_count - 1);
}

// The position of the first slot, from hash's home on, that is free or
// holds the key that holds_key tells.
template <typename Slots, typename IsFree, typename HoldsKey>
std::size_t ProbeSlot(const Slots& slots, std::uint64_t hash,
                      const IsFree& is_free, const HoldsKey& holds_key) {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = HomeSlot(hash, slots.size());
  while (!is_free(slots[i]) && !holds_key(slots[i])) i = (i + 1) & mask;
  return i;
}

}  // namespace ankieta

#endif  // ANKIETA_BASE_OPEN_ADDRESSING_H_
