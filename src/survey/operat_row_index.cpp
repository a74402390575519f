#include "survey/operat_row_index.h"

#include <algorithm>
#include <cstdint>

#include "base/open_addressing.h"
#include "base/parallel.h"
#include "base/prefetch.h"
#include "base/text_hash.h"
#include "tables/tab_text.h"

namespace ankieta {

namespace {

// The slot count of one part for expected keys in both.
std::size_t PartSlotsFor(std::size_t expected) {
  return SlotCountFor((expected + 1) / 2);
}

}  // namespace

OperatRowIndex::OperatRowIndex(std::size_t expected) {
  for (Part& part : parts_) part.slots.assign(PartSlotsFor(expected), Slot{});
}

void OperatRowIndex::Put(std::string_view key, std::size_t row) {
  Put(key, HashText(key), row);
}

void OperatRowIndex::Put(std::string_view key, std::uint64_t hash,
                         std::size_t row) {
  PutInto(parts_[PartOf(hash)], key, hash, row);
  MarkLength(key_lengths_, key);
}

void OperatRowIndex::PutInto(Part& part, std::string_view key,
                             std::uint64_t hash, std::size_t row) {
  if (MustGrowFor(part.size, part.slots.size())) Grow(part);
  Slot& slot = part.slots[SlotOf(part, key, hash)];
  if (slot.row == 0) {
    ++part.size;
    slot.tag = TagOf(hash, key.size());
    if (key.size() < kLongKey) {
      slot.where = reinterpret_cast<std::uintptr_t>(key.data());
    } else {
      slot.where = part.long_keys.size();
      part.long_keys.push_back(key);
    }
  }
  // Row positions are 32-bit: a row list four billion long would not fit
  // in memory anyway.
  slot.row = static_cast<std::uint32_t>(row + 1);
}

std::optional<std::size_t> OperatRowIndex::Find(std::string_view key) const {
  const std::uint64_t hash = HashText(key);
  const Part& part = parts_[PartOf(hash)];
  const Slot& slot = part.slots[SlotOf(part, key, hash)];
  if (slot.row == 0) return std::nullopt;
  return slot.row - 1;
}

void OperatRowIndex::FindMany(std::span<const std::string_view> keys,
                              std::span<std::uint32_t> rows) const {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::optional<std::size_t> row = Find(keys[i]);
    rows[i] = row ? static_cast<std::uint32_t>(*row) : kNoRow;
  }
}

void OperatRowIndex::PrefetchHash(std::uint64_t hash) const {
  const std::vector<Slot>& slots = parts_[PartOf(hash)].slots;
  PrefetchForRead(&slots[HomeSlot(hash, slots.size())]);
}

void OperatRowIndex::PrefetchKeyText(std::uint64_t hash,
                                     std::size_t size) const {
  if (size == 0 || size >= kLongKey) return;
  const std::vector<Slot>& slots = parts_[PartOf(hash)].slots;
  const std::uint32_t tag = TagOf(hash, size);
  const std::size_t at = LikelySlot(
      slots, hash, [](const Slot& slot) { return slot.row == 0; },
      [&](const Slot& slot) { return slot.tag == tag; });
  if (at != kNoLikelySlot)
    PrefetchForRead(reinterpret_cast<const char*>(slots[at].where));
}

std::string_view OperatRowIndex::KeyOf(const Part& part, const Slot& slot) {
  const std::size_t size = slot.tag & 0xFFu;
  if (size < kLongKey) return {reinterpret_cast<const char*>(slot.where), size};
  return part.long_keys[slot.where];
}

std::size_t OperatRowIndex::SlotOf(const Part& part, std::string_view key,
                                   std::uint64_t hash) {
  const std::uint32_t tag = TagOf(hash, key.size());
  return ProbeSlot(
      part.slots, hash, [](const Slot& slot) { return slot.row == 0; },
      [&](const Slot& slot) {
        return slot.tag == tag && KeyOf(part, slot) == key;
      });
}

void OperatRowIndex::Grow(Part& part) {
  Part old = std::move(part);
  part = Part();
  part.slots.assign(old.slots.size() * 2, Slot{});
  for (const Slot& slot : old.slots) {
    if (slot.row == 0) continue;
    const std::string_view key = KeyOf(old, slot);
    PutInto(part, key, HashText(key), slot.row - 1);
  }
}

OperatRowIndex IndexRowsByOperat(const std::vector<TKsiegaRow>& rows,
                                 int operat_column) {
  using Index = OperatRowIndex;
  Index index;
  const std::size_t expected = rows.size() + rows.size() / 4;
  const auto column = static_cast<std::size_t>(operat_column);
  Index::KeyLengths lengths[2] = {};
  // Each thread walks every row and keeps the keys of its own part: reading
  // a row's operat and hashing it is cheap beside putting it in a table of
  // tens of megabytes (at random places), which is what the two share.
  RunBothHalves(rows.size() >= kTwoThreadsThreshold, [&](int half) {
    Index::Part& part = index.parts_[half];
    part.slots.assign(PartSlotsFor(expected), Index::Slot{});
    // Each key is hashed a few rows ahead and its slot fetched meanwhile.
    constexpr std::size_t kAhead = 8;
    struct Pending {
      std::string_view key;
      std::uint64_t hash = 0;
      bool mine = false;
    };
    Pending pending[kAhead];
    auto hash_ahead = [&](std::size_t i) {
      Pending& p = pending[i % kAhead];
      const std::optional<std::string_view> operat =
          FieldOfLine(rows[i].Raw, column);
      p.mine = false;
      if (!operat) return;
      p.key = Trim(*operat);
      p.hash = HashText(p.key);
      if (Index::PartOf(p.hash) != half) return;
      p.mine = true;
      PrefetchForRead(&part.slots[HomeSlot(p.hash, part.slots.size())]);
    };
    for (std::size_t i = 0; i < std::min(rows.size(), kAhead); ++i)
      hash_ahead(i);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Pending p = pending[i % kAhead];
      if (i + kAhead < rows.size()) hash_ahead(i + kAhead);
      if (!p.mine) continue;
      Index::PutInto(part, p.key, p.hash, i);
      Index::MarkLength(lengths[half], p.key);
    }
  });
  for (std::size_t n = 0; n < index.key_lengths_.size(); ++n)
    index.key_lengths_[n] = lengths[0][n] || lengths[1][n];
  return index;
}

}  // namespace ankieta
