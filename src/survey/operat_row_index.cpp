#include "survey/operat_row_index.h"

#include <algorithm>
#include <cstring>

#include "base/open_addressing.h"
#include "base/prefetch.h"
#include "base/text_hash.h"
#include "tables/tab_text.h"

namespace ankieta {

OperatRowIndex::OperatRowIndex(std::size_t expected)
    : slots_(SlotCountFor(expected)) {}

void OperatRowIndex::Put(std::string_view key, std::size_t row) {
  Put(key, HashText(key), row);
}

void OperatRowIndex::Put(std::string_view key, std::uint64_t hash,
                         std::size_t row) {
  if (MustGrowFor(size_, slots_.size())) Grow();
  Slot& slot = slots_[SlotOf(key, hash)];
  if (slot.row == 0) {
    ++size_;
    slot.tag = static_cast<std::uint32_t>(hash >> 32);
    if (key.size() <= kInline) {
      slot.size = static_cast<std::uint8_t>(key.size());
      if (!key.empty()) std::memcpy(slot.text, key.data(), key.size());
    } else {
      slot.size = kOutside;
      const char* data = key.data();
      const std::size_t size = key.size();
      std::memcpy(slot.text, &data, sizeof data);
      std::memcpy(slot.text + sizeof data, &size, sizeof size);
    }
    key_lengths_[std::min(key.size(), kLongKey)] = true;
  }
  // Row positions are 32-bit: a row list four billion long would not fit
  // in memory anyway.
  slot.row = static_cast<std::uint32_t>(row + 1);
}

std::optional<std::size_t> OperatRowIndex::Find(std::string_view key) const {
  const Slot& slot = slots_[SlotOf(key, HashText(key))];
  if (slot.row == 0) return std::nullopt;
  return slot.row - 1;
}

void OperatRowIndex::Prefetch(std::string_view key) const {
  PrefetchHash(HashText(key));
}

void OperatRowIndex::PrefetchHash(std::uint64_t hash) const {
  PrefetchForRead(&slots_[HomeSlot(hash, slots_.size())]);
}

std::string_view OperatRowIndex::KeyOf(const Slot& slot) {
  if (slot.size != kOutside) return {slot.text, slot.size};
  const char* data = nullptr;
  std::size_t size = 0;
  std::memcpy(&data, slot.text, sizeof data);
  std::memcpy(&size, slot.text + sizeof data, sizeof size);
  return {data, size};
}

std::size_t OperatRowIndex::SlotOf(std::string_view key,
                                   std::uint64_t hash) const {
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  return ProbeSlot(
      slots_, hash, [](const Slot& slot) { return slot.row == 0; },
      [&](const Slot& slot) { return slot.tag == tag && KeyOf(slot) == key; });
}

void OperatRowIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{});
  size_ = 0;
  for (const Slot& slot : old)
    if (slot.row != 0) Put(KeyOf(slot), slot.row - 1);
}

OperatRowIndex IndexRowsByOperat(const std::vector<TKsiegaRow>& rows,
                                 int operat_column) {
  OperatRowIndex index(rows.size() + rows.size() / 4);
  const auto column = static_cast<std::size_t>(operat_column);
  // The slots lie at random places in a table of tens of megabytes: each
  // key is hashed a few rows ahead and its slot fetched meanwhile.
  constexpr std::size_t kAhead = 8;
  struct Pending {
    std::string_view key;
    std::uint64_t hash = 0;
    bool present = false;
  };
  Pending pending[kAhead];
  auto hash_ahead = [&](std::size_t i) {
    Pending& p = pending[i % kAhead];
    const std::optional<std::string_view> operat =
        FieldOfLine(rows[i].Raw, column);
    p.present = operat.has_value();
    if (!p.present) return;
    p.key = Trim(*operat);
    p.hash = HashText(p.key);
    index.PrefetchHash(p.hash);
  };
  for (std::size_t i = 0; i < std::min(rows.size(), kAhead); ++i) hash_ahead(i);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Pending p = pending[i % kAhead];
    if (i + kAhead < rows.size()) hash_ahead(i + kAhead);
    if (p.present) index.Put(p.key, p.hash, i);
  }
  return index;
}

}  // namespace ankieta
