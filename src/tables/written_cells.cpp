/*
 * Maps a few column numbers to slots of small per-row entries, found through a 32-bit index that
 * the caller holds for each row. A row's first write appends an entry and sets that index; later
 * writes and reads follow it. Entries hold only text numbers, which a KeptTexts hands out
 * beforehand.
 */
#include "tables/written_cells.h"

#include <new>
#include <stdexcept>

namespace ankieta {

KeptText KeptTexts::Keep(std::string text) {
  // Stops before number 0xFFFFFFFF, which would read as no text.
  if (views_.size() >= KeptText::kNone) throw std::bad_alloc();
  views_.push_back(arena_.Keep(std::move(text)));
  return KeptText(static_cast<std::uint32_t>(views_.size() - 1));
}

WrittenCells::WrittenCells(std::vector<int> columns,
                           std::array<const KeptTexts*, 2> texts)
    : columns_(std::move(columns)), texts_(texts) {
  if (columns_.size() > kMaxColumns)
    throw std::logic_error("WrittenCells: too many columns");
  // Each of a county's million rows asks for a few of its columns' slots.
  for (std::size_t slot = 0; slot < columns_.size(); ++slot) {
    const int column = columns_[slot];
    if (column < 0) continue;
    const auto at = static_cast<std::size_t>(column);
    // Columns {7, 2} give eight elements: slot 0 at 7, slot 1 at 2, and -1 elsewhere.
    if (at >= slot_of_.size()) slot_of_.resize(at + 1, -1);
    // The first of two equal columns holds, as a search would find it.
    if (slot_of_[at] < 0) slot_of_[at] = static_cast<std::int8_t>(slot);
  }
}

int WrittenCells::SlotOf(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= slot_of_.size())
    return -1;
  return slot_of_[static_cast<std::size_t>(column)];
}

void WrittenCells::Write(WrittenIndex& where, int column, KeptText text,
                         int list) {
  const int slot = SlotOf(column);
  if (slot < 0) throw std::logic_error("WrittenCells: column not writable");
  if (text.kept() && texts_[list] == nullptr)
    throw std::logic_error("WrittenCells: no texts for the list");
  if (where == kNothingWritten) {
    std::vector<Entry>& entries = lists_[list];
    // The top bit names the list, leaving 31 for the place: list 1, place 5 is 0x80000005. The
    // limit keeps list 1 from ever producing kNothingWritten.
    if (entries.size() >= 0x7FFFFFFFu) throw std::bad_alloc();
    where = (static_cast<WrittenIndex>(list) << 31) |
            static_cast<WrittenIndex>(entries.size());
    entries.emplace_back();
  }
  Entry& entry = lists_[where >> 31][where & 0x7FFFFFFFu];
  entry.texts[slot] = text.number_;
  // The bit tells a cell written empty from one never written, whose zeroed number would otherwise
  // read as text 0.
  entry.written |= static_cast<std::uint8_t>(1u << slot);
}

std::optional<std::string_view> WrittenCells::Written(WrittenIndex where,
                                                      int column) const {
  if (where == kNothingWritten) return std::nullopt;
  const int slot = SlotOf(column);
  if (slot < 0) return std::nullopt;
  const Entry& entry = EntryAt(where);
  if (((entry.written >> slot) & 1) == 0) return std::nullopt;
  return TextOf(texts_[where >> 31], entry.texts[slot]);
}

}  // namespace ankieta
