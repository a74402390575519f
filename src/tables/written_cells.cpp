#include "tables/written_cells.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace ankieta {

WrittenCells::WrittenCells(std::vector<int> columns)
    : columns_(std::move(columns)) {
  if (columns_.size() > kMaxColumns)
    throw std::logic_error("WrittenCells: too many columns");
}

int WrittenCells::SlotOf(int column) const {
  const auto found = std::find(columns_.begin(), columns_.end(), column);
  return found == columns_.end() ? -1
                                 : static_cast<int>(found - columns_.begin());
}

void WrittenCells::Write(WrittenIndex& where, int column, KeptText text,
                         int list) {
  const int slot = SlotOf(column);
  if (slot < 0) throw std::logic_error("WrittenCells: column not writable");
  if (where == kNothingWritten) {
    std::vector<Entry>& entries = lists_[list];
    if (entries.size() >= 0x7FFFFFFFu) throw std::bad_alloc();
    where = (static_cast<WrittenIndex>(list) << 31) |
            static_cast<WrittenIndex>(entries.size());
    entries.emplace_back();
  }
  Entry& entry = lists_[where >> 31][where & 0x7FFFFFFFu];
  entry.texts[slot] = text;
  entry.written |= static_cast<std::uint8_t>(1u << slot);
}

std::optional<std::string_view> WrittenCells::Written(WrittenIndex where,
                                                      int column) const {
  if (where == kNothingWritten) return std::nullopt;
  const int slot = SlotOf(column);
  if (slot < 0) return std::nullopt;
  const Entry& entry = EntryAt(where);
  if (((entry.written >> slot) & 1) == 0) return std::nullopt;
  return entry.texts[slot].text();
}

}  // namespace ankieta
