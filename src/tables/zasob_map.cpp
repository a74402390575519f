#include "tables/zasob_map.h"

#include <algorithm>
#include <limits>
#include <new>

#include "base/open_addressing.h"
#include "base/text_hash.h"

namespace ankieta {

namespace {

constexpr std::uint64_t kTagMask = ~std::uint64_t{0xFFFFFFFFu};

// Where part lies within whole, if it does, as an offset from whole's start
// that fits 32 bits.
std::optional<std::uint32_t> OffsetWithin(std::string_view part,
                                          std::string_view whole) {
  if (part.data() == nullptr || whole.data() == nullptr) return std::nullopt;
  const auto start = reinterpret_cast<std::uintptr_t>(whole.data());
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  if (at < start || at - start > whole.size() ||
      part.size() > whole.size() - (at - start)) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(at - start);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.data() == b.data() && a.size() == b.size();
}

}  // namespace

void ZasobMap::reserve(std::size_t count) {
  entries_.reserve(count);
  const std::size_t wanted = SlotCountFor(count);
  if (wanted > slots_.size()) Rehash(wanted);
}

ZasobMap::Entry ZasobMap::MakeEntry(std::string_view key,
                                    const TZasobRec& record, const Entry* old) {
  Entry entry;
  entry.date = record.DataPrzyjecia;
  const std::string_view line = record.SourceLine;
  const bool by_kerg = SameText(key, record.KERG);
  const bool by_operat = !by_kerg && SameText(key, record.OPERAT);
  const std::optional<std::uint32_t> kerg = OffsetWithin(record.KERG, line);
  const std::optional<std::uint32_t> operat = OffsetWithin(record.OPERAT, line);
  constexpr std::size_t kLongestField =
      std::numeric_limits<std::uint16_t>::max();
  if ((by_kerg || by_operat) && kerg && operat &&
      line.size() <= kLineSizeMask && record.KERG.size() <= kLongestField &&
      record.OPERAT.size() <= kLongestField) {
    entry.line = line.data();
    entry.line_size = static_cast<std::uint32_t>(line.size()) |
                      (by_operat ? kKeyedByOperat : 0);
    entry.kerg_offset = *kerg;
    entry.kerg_size = static_cast<std::uint16_t>(record.KERG.size());
    entry.operat_offset = *operat;
    entry.operat_size = static_cast<std::uint16_t>(record.OPERAT.size());
    return entry;
  }
  if (old != nullptr && old->line == nullptr) {
    whole_[old->kerg_offset] = {key, record};
    entry.kerg_offset = old->kerg_offset;
    return entry;
  }
  if (whole_.size() >= std::numeric_limits<std::uint32_t>::max())
    throw std::bad_alloc();
  whole_.emplace_back(key, record);
  entry.kerg_offset = static_cast<std::uint32_t>(whole_.size() - 1);
  return entry;
}

std::string_view ZasobMap::KeyAt(std::size_t position) const {
  const Entry& entry = entries_[position];
  if (entry.line == nullptr) return whole_[entry.kerg_offset].first;
  return (entry.line_size & kKeyedByOperat) != 0
             ? std::string_view(entry.line + entry.operat_offset,
                                entry.operat_size)
             : std::string_view(entry.line + entry.kerg_offset,
                                entry.kerg_size);
}

TZasobRec ZasobMap::RecordAt(std::size_t position) const {
  const Entry& entry = entries_[position];
  if (entry.line == nullptr) return whole_[entry.kerg_offset].second;
  TZasobRec record;
  record.KERG = {entry.line + entry.kerg_offset, entry.kerg_size};
  record.OPERAT = {entry.line + entry.operat_offset, entry.operat_size};
  record.DataPrzyjecia = entry.date;
  record.SourceLine = {entry.line, entry.line_size & kLineSizeMask};
  return record;
}

std::size_t ZasobMap::insert_or_assign(std::string_view key,
                                       const TZasobRec& record,
                                       std::uint32_t line_number) {
  if (MustGrowFor(entries_.size(), slots_.size()))
    Rehash(std::max<std::size_t>(slots_.size() * 2, 16));
  const std::uint64_t hash = HashText(key);
  Slot& slot = slots_[SlotOf(key, hash)];
  if (slot != 0) {
    // The entry keeps its position; its key is now read from the new
    // record (the same text, maybe in another line).
    const std::size_t position = (slot & 0xFFFFFFFFu) - 1;
    entries_[position] = MakeEntry(key, record, &entries_[position]);
    entries_[position].line_number = line_number;
    return position;
  }
  // Positions are kept in 32 bits.
  if (entries_.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
  entries_.push_back(MakeEntry(key, record, nullptr));
  entries_.back().line_number = line_number;
  slot = (hash & kTagMask) | entries_.size();
  return entries_.size() - 1;
}

std::size_t ZasobMap::FindPosition(std::string_view key) const {
  if (slots_.empty()) return npos;
  const Slot slot = slots_[SlotOf(key, HashText(key))];
  if (slot == 0) return npos;
  return (slot & 0xFFFFFFFFu) - 1;
}

std::size_t ZasobMap::SlotOf(std::string_view key, std::uint64_t hash) const {
  const std::uint64_t tag = hash & kTagMask;
  return ProbeSlot(
      slots_, hash, [](Slot slot) { return slot == 0; },
      [&](Slot slot) {
        return (slot & kTagMask) == tag &&
               KeyAt((slot & 0xFFFFFFFFu) - 1) == key;
      });
}

void ZasobMap::Rehash(std::size_t slot_count) {
  slots_.assign(slot_count, 0);
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const std::uint64_t hash = HashText(KeyAt(e));
    // Every key is in the table once: only free slots stop the search.
    Slot& slot = slots_[ProbeSlot(
        slots_, hash, [](Slot s) { return s == 0; },
        [](Slot) { return false; })];
    slot = (hash & kTagMask) | (e + 1);
  }
}

void ZasobMap::Prefetch(std::string_view key) const {
  if (slots_.empty()) return;
  PrefetchForRead(&slots_[HomeSlot(HashText(key), slots_.size())]);
}

const ZasobMap::Entry* ZasobMap::FirstSlotEntry(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const std::uint64_t hash = HashText(key);
  const Slot slot = slots_[HomeSlot(hash, slots_.size())];
  if (slot == 0 || (slot & kTagMask) != (hash & kTagMask)) return nullptr;
  return &entries_[(slot & 0xFFFFFFFFu) - 1];
}

bool ZasobMap::PrefetchEntry(std::string_view key) const {
  const Entry* entry = FirstSlotEntry(key);
  if (entry == nullptr) return false;
  PrefetchForRead(entry);
  PrefetchForRead(reinterpret_cast<const char*>(entry + 1) - 1);
  return true;
}

bool ZasobMap::PrefetchTexts(std::string_view key) const {
  const Entry* entry = FirstSlotEntry(key);
  if (entry == nullptr) return false;
  // The key and the operat are fields of the line, near its start.
  if (entry->line != nullptr) {
    PrefetchForRead(entry->line);
    PrefetchForRead(entry->line + entry->operat_offset);
  }
  return true;
}

}  // namespace ankieta
