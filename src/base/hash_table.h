#ifndef ANKIETA_BASE_HASH_TABLE_H_
#define ANKIETA_BASE_HASH_TABLE_H_

// HashTable: the run's table of text keys, each under a 32-bit value (a
// record's number, a row's position). Keys compare exactly, a later Put
// under a key replaces its value, and the empty key is a key like any
// other. How a slot finds its key again is the table's Policy's.
//
// Design.
// - Slots. A county's tables hold a million keys each, so a table is arrays
//   of slots, no node per key. A slot holds the value, a tag (bits of the
//   key's hash beside the key's size) and what the policy needs to read the
//   key again (nothing where the value itself leads to it, else a pointer):
//   never the key. The tag tells nearly every stranger apart unread.
// - Parts. The keys are in kParts parts by the top bits of their hash, each
//   an array of its own that grows on its own. A key is always in the same
//   part, so PutAll fills the parts at once, each by one worker in item
//   order, with no lock: of items under one key the last one's value stays,
//   as Puts one by one would leave it.
// - Probing. Within a part a key is looked for from its home slot onward,
//   one slot at a time (the next one is most often in the same cache line).
//   Keys are never removed, so a free slot ends every search.
// - Size. A part is made two thirds full at most and doubles at three
//   quarters. Its size is not rounded up to a power of two, which would
//   nearly double a table just past one: a hash is brought into range by
//   multiplying, not masking.
// - Fetching ahead. A look-up waits for memory at random places: the key's
//   slot, then the key (the policy's kKeyHops places, each found from the
//   one before). FindMany asks for each key's slot, then for its key, some
//   keys ahead, so that the waits overlap.
//
// A Policy provides:
//   using Ref = ...;                the part of a slot that finds its key
//   static constexpr int kKeyHops;
//   Ref Make(std::string_view key); Ref of a key new to the part (it may
//                                   keep, beside the slots, what it needs)
//   std::string_view KeyOf(const Slot&) const;
//   void FetchKey(const Slot&, int hop) const;
//                                   asks for the hop-th place on the way
// Each part has a policy object of its own, a copy of the table's.
//
// One thread may change a table at a time (PutAll hands the work to the
// workers itself), with no other reading it; any number may read it at
// once.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/prefetch.h"
#include "base/text_hash.h"
#include "base/workers.h"

namespace ankieta {

namespace hash_table {

// The slot count for a number of keys: at least 16, with the keys filling
// two thirds of it (a search for a key that is not there then passes
// about four slots; at three quarters, eight).
inline std::size_t SlotCountFor(std::size_t keys) {
  return std::max<std::size_t>(keys + keys / 2 + 1, 16);
}

// Whether slot_count slots holding keys keys must grow before one more.
inline bool MustGrowFor(std::size_t keys, std::size_t slot_count) {
  return (keys + 1) * 4 > slot_count * 3;
}

// The home slot of a hash among slot_count slots: the low half of the hash
// (tags come from the high one) scaled to the slot count, one
// multiplication where a division costs tens of cycles. Beyond 2^32
// slots, beyond any county, the remainder.
inline std::size_t HomeSlot(std::uint64_t hash, std::size_t slot_count) {
  constexpr std::uint64_t kLowHalf = 0xFFFFFFFFu;
  if (slot_count <= kLowHalf + 1) {
    return static_cast<std::size_t>(((hash & kLowHalf) * slot_count) >> 32);
  }
  return static_cast<std::size_t>(hash % slot_count);
}

// The longest key size a tag tells; longer keys share it.
inline constexpr std::size_t kLongKey = 255;

// A key's tag: the 24 bits of the hash below those that choose its part,
// above the key's size.
inline std::uint32_t TagOf(std::uint64_t hash, std::size_t size) {
  return (static_cast<std::uint32_t>(hash >> 26) & 0xFFFFFF00u) |
         static_cast<std::uint32_t>(std::min(size, kLongKey));
}

// Plain data, so that a table's slots can be taken unwritten and cleared
// where it suits; Slot{} is a free slot.
template <typename Ref>
struct Slot {
  std::uint32_t value;  // + 1; 0: a free slot
  std::uint32_t tag;
  [[no_unique_address]] Ref ref;
  // The key's size, kLongKey for that long or longer.
  std::size_t size() const { return tag & 0xFFu; }
};

}  // namespace hash_table

template <typename Policy>
class HashTable {
 public:
  using Slot = hash_table::Slot<typename Policy::Ref>;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::size_t kParts = 64;

  explicit HashTable(const Policy& policy = Policy()) {
    for (Part& part : parts_) part.policy = policy;
  }

  std::size_t size() const {
    std::size_t keys = 0;
    for (const Part& part : parts_) keys += part.size;
    return keys;
  }

  // Makes room for keys keys in all. The parts' memory is taken part after
  // part on the calling thread, so that it lies as the caller orders it (let
  // go, it leaves one hole for what the run makes next); it is cleared and
  // the keys moved on all workers.
  void Reserve(Workers& workers, std::size_t keys) {
    if (keys == 0) return;
    const std::size_t wanted =
        hash_table::SlotCountFor((keys + kParts - 1) / kParts);
    std::array<Slots, kParts> fresh;
    for (std::size_t p = 0; p < kParts; ++p) {
      if (parts_[p].slots.count < wanted) fresh[p] = Slots::Unwritten(wanted);
    }
    workers.ForEachBlock(kParts, 1, [&](Block block) {
      for (std::size_t p = block.begin; p < block.end; ++p) {
        if (fresh[p].count != 0) Rehash(parts_[p], std::move(fresh[p]));
      }
    });
  }

  // Puts value (below kNone) under key.
  void Put(std::string_view key, std::uint32_t value) {
    const std::uint64_t hash = HashText(key);
    Part& part = PartOf(hash);
    if (hash_table::MustGrowFor(part.size, part.slots.count)) Grow(part);
    PutInto(part, key, hash, value);
  }

  // Puts items [begin, end) as Puts one by one in item order would: key_of
  // (an item's key, std::optional<std::string_view>; none: the item is not
  // put) under the item's number as its value. A county's items on all
  // workers; key_of is called on several at once.
  template <typename KeyOfItem>
  void PutAll(Workers& workers, std::size_t begin, std::size_t end,
              const KeyOfItem& key_of);

  // The value under key, or kNone.
  std::uint32_t Find(std::string_view key) const {
    return Find(key, HashText(key));
  }
  // found[i] = Find(keys[i]) for each key; found is as long as keys.
  void FindMany(std::span<const std::string_view> keys,
                std::span<std::uint32_t> found) const;

 private:
  struct Slots {
    static Slots Unwritten(std::size_t count) {
      return {std::make_unique_for_overwrite<Slot[]>(count), count};
    }
    std::unique_ptr<Slot[]> at;
    std::size_t count = 0;
  };
  struct Part {
    Slots slots;
    std::size_t size = 0;  // keys held
    Policy policy;
  };

  static std::size_t PartNumber(std::uint64_t hash) {
    return static_cast<std::size_t>(hash >> 58);
  }
  static_assert(kParts == 64, "PartNumber takes the hash's top six bits");
  Part& PartOf(std::uint64_t hash) { return parts_[PartNumber(hash)]; }
  const Part& PartOf(std::uint64_t hash) const {
    return parts_[PartNumber(hash)];
  }

  // Find, with key's HashText at hand.
  std::uint32_t Find(std::string_view key, std::uint64_t hash) const {
    const Part& part = PartOf(hash);
    if (part.slots.count == 0) return kNone;
    const Slot& slot = part.slots.at[SlotIn(part, key, hash)];
    return slot.value - 1;  // kNone for a free slot
  }
  // Asks for the home slot of a hash.
  void FetchSlot(std::uint64_t hash) const {
    const Part& part = PartOf(hash);
    if (part.slots.count != 0) {
      PrefetchForRead(
          &part.slots.at[hash_table::HomeSlot(hash, part.slots.count)]);
    }
  }
  // The slot most likely to hold a key of that hash, by its first few slots
  // alone (nearly every key lies within a few of its home); null when none
  // can: the key is then most likely not held.
  const Slot* LikelySlot(std::uint64_t hash) const;
  // Asks for the hop-th place on the way to the key of a slot LikelySlot
  // gave.
  void FetchKey(std::uint64_t hash, const Slot& slot, int hop) const {
    PartOf(hash).policy.FetchKey(slot, hop);
  }

  // The slot of part holding key, or the free slot where it belongs.
  static std::size_t SlotIn(const Part& part, std::string_view key,
                            std::uint64_t hash) {
    const std::uint32_t tag = hash_table::TagOf(hash, key.size());
    std::size_t i = hash_table::HomeSlot(hash, part.slots.count);
    for (;;) {
      const Slot& slot = part.slots.at[i];
      if (slot.value == 0 ||
          (slot.tag == tag && part.policy.KeyOf(slot) == key)) {
        return i;
      }
      if (++i == part.slots.count) i = 0;
    }
  }

  // Puts into a part with room for one more key.
  static void PutInto(Part& part, std::string_view key, std::uint64_t hash,
                      std::uint32_t value) {
    Slot& slot = part.slots.at[SlotIn(part, key, hash)];
    if (slot.value == 0) {
      slot.tag = hash_table::TagOf(hash, key.size());
      slot.ref = part.policy.Make(key);
      ++part.size;
    }
    slot.value = value + 1;
  }

  static void Grow(Part& part) {
    Rehash(part,
           Slots::Unwritten(std::max<std::size_t>(2 * part.slots.count, 16)));
  }
  // Moves part's keys into fresh slots, not yet written.
  static void Rehash(Part& part, Slots fresh) {
    std::fill_n(fresh.at.get(), fresh.count, Slot{});
    for (std::size_t s = 0; s < part.slots.count; ++s) {
      const Slot& slot = part.slots.at[s];
      if (slot.value == 0) continue;
      // Every key is held once: only a free slot stops its search.
      std::size_t i =
          hash_table::HomeSlot(HashText(part.policy.KeyOf(slot)), fresh.count);
      while (fresh.at[i].value != 0)
        if (++i == fresh.count) i = 0;
      fresh.at[i] = slot;
    }
    part.slots = std::move(fresh);
  }

  // The items a block of PutAll must have to be worth a worker's wake-up;
  // fewer are put on the calling thread.
  static constexpr std::size_t kPutBlock = std::size_t{1} << 14;
  // An item PutAll hands from its block to its part. Plain data, so that
  // the list of them is not cleared first: each block's worker is the first
  // to write its share.
  struct Entry {
    const char* key;
    std::size_t key_size;
    std::uint64_t hash;
    std::uint32_t item;
    std::string_view Key() const { return {key, key_size}; }
  };
  static_assert(std::is_trivially_default_constructible_v<Entry>);
  // Where each part's entries start within a block's (and the last ends).
  using PartStarts = std::array<std::size_t, kParts + 1>;
  // PutAll's work on part number: its entries of each block, in order.
  static void FillPart(Part& part, std::size_t number, const Entry* entries,
                       const std::vector<PartStarts>& starts,
                       std::size_t count);

  Part parts_[kParts];
};

template <typename Policy>
template <typename KeyOfItem>
void HashTable<Policy>::PutAll(Workers& workers, std::size_t begin,
                               std::size_t end, const KeyOfItem& key_of) {
  if (end - begin < kPutBlock) {
    for (std::size_t item = begin; item < end; ++item) {
      if (const std::optional<std::string_view> key = key_of(item))
        Put(*key, static_cast<std::uint32_t>(item));
    }
    return;
  }
  Reserve(workers, size() + (end - begin));
  // In rounds, so that what the blocks hand to the parts stays small: the
  // items of each block, hashed, in its place of entries ordered by part
  // (on all workers); then each part puts its own, block after block.
  constexpr std::size_t kRound = kPutBlock * 16;
  const std::unique_ptr<Entry[]> entries =
      std::make_unique_for_overwrite<Entry[]>(std::min(kRound, end - begin));
  std::vector<PartStarts> starts(kRound / kPutBlock);
  for (std::size_t round = begin; round < end; round += kRound) {
    const std::size_t count = std::min(kRound, end - round);
    workers.ForEachBlockWith<std::vector<Entry>>(
        count, kPutBlock, [] { return std::vector<Entry>(); },
        [&](std::vector<Entry>& scratch, Block block) {
          scratch.clear();
          PartStarts& start = starts[block.begin / kPutBlock];
          start.fill(0);
          for (std::size_t i = block.begin; i < block.end; ++i) {
            const std::optional<std::string_view> key = key_of(round + i);
            if (!key) continue;
            const std::uint64_t hash = HashText(*key);
            scratch.push_back({key->data(), key->size(), hash,
                               static_cast<std::uint32_t>(round + i)});
            ++start[PartNumber(hash) + 1];
          }
          for (std::size_t p = 0; p < kParts; ++p) start[p + 1] += start[p];
          PartStarts next = start;
          for (const Entry& entry : scratch)
            entries[block.begin + next[PartNumber(entry.hash)]++] = entry;
        });
    workers.ForEachBlock(kParts, 1, [&](Block block) {
      for (std::size_t p = block.begin; p < block.end; ++p)
        FillPart(parts_[p], p, entries.get(), starts, count);
    });
  }
}

template <typename Policy>
void HashTable<Policy>::FillPart(Part& part, std::size_t number,
                                 const Entry* entries,
                                 const std::vector<PartStarts>& starts,
                                 std::size_t count) {
  for (std::size_t b = 0; b * kPutBlock < count; ++b) {
    const std::size_t first = b * kPutBlock + starts[b][number];
    const std::size_t last = b * kPutBlock + starts[b][number + 1];
    for (std::size_t e = first; e < last; ++e) {
      if (hash_table::MustGrowFor(part.size, part.slots.count)) Grow(part);
      PutInto(part, entries[e].Key(), entries[e].hash, entries[e].item);
    }
  }
}

template <typename Policy>
const typename HashTable<Policy>::Slot* HashTable<Policy>::LikelySlot(
    std::uint64_t hash) const {
  constexpr std::size_t kLooked = 4;
  constexpr std::uint32_t kHashBits = 0xFFFFFF00u;
  const Part& part = PartOf(hash);
  if (part.slots.count == 0) return nullptr;
  const std::uint32_t tag = hash_table::TagOf(hash, 0);
  std::size_t i = hash_table::HomeSlot(hash, part.slots.count);
  for (std::size_t looked = 0; looked < kLooked; ++looked) {
    const Slot& slot = part.slots.at[i];
    if (slot.value == 0) return nullptr;
    if ((slot.tag & kHashBits) == tag) return &slot;
    if (++i == part.slots.count) i = 0;
  }
  return nullptr;
}

template <typename Policy>
void HashTable<Policy>::FindMany(std::span<const std::string_view> keys,
                                 std::span<std::uint32_t> found) const {
  // Each key's slot is asked for kSlotAhead keys ahead, then each place on
  // the way to the key it most likely names, nearer and nearer.
  constexpr std::size_t kSlotAhead = 12;
  constexpr int kHops = Policy::kKeyHops;
  auto key_ahead = [](int hop) {
    return kSlotAhead * static_cast<std::size_t>(kHops - hop) / (kHops + 1);
  };
  constexpr std::size_t kRing = 16;
  static_assert(kRing > kSlotAhead);
  std::uint64_t hashes[kRing];
  const std::size_t count = keys.size();
  auto fetch_slot = [&](std::size_t i) {
    hashes[i % kRing] = HashText(keys[i]);
    FetchSlot(hashes[i % kRing]);
  };
  for (std::size_t i = 0; i < std::min(count, kSlotAhead); ++i) fetch_slot(i);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kSlotAhead < count) fetch_slot(i + kSlotAhead);
    for (int hop = 0; hop < kHops; ++hop) {
      const std::size_t ahead = i + key_ahead(hop);
      if (ahead >= count) continue;
      const std::uint64_t hash = hashes[ahead % kRing];
      if (const Slot* slot = LikelySlot(hash)) FetchKey(hash, *slot, hop);
    }
    found[i] = Find(keys[i], hashes[i % kRing]);
  }
}

}  // namespace ankieta

#endif  // ANKIETA_BASE_HASH_TABLE_H_
