#ifndef ANKIETA_TABLES_WRITTEN_CELLS_H_
#define ANKIETA_TABLES_WRITTEN_CELLS_H_

// The cells the run writes into survey rows, kept apart from the rows as
// read. A county's survey table has a million rows of a dozen fields and
// more, most of which only pass through the run; so a row keeps its line as
// read, and only the few columns the run writes (named once, for the whole
// table) are kept, for the rows that have any written.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/prefetch.h"
#include "tables/text_arena.h"

namespace ankieta {

// A text that a KeptTexts keeps for rows: the address of a view that stays
// where it is for as long as the KeptTexts lives. Only a KeptTexts makes
// one, so a view that would not stay (a local) cannot be written into a row
// by mistake. A default KeptText is none, and reads as the empty text.
class KeptText {
 public:
  KeptText() = default;
  bool kept() const { return view_ != nullptr; }
  std::string_view text() const { return kept() ? *view_ : std::string_view(); }

 private:
  friend class KeptTexts;
  explicit KeptText(const std::string_view* view) : view_(view) {}
  const std::string_view* view_ = nullptr;
};

// Texts written into many rows (a few thousand day texts and day counts
// against a million cells), kept once each in the arena with a view that
// never moves. Rows referring to them must not outlive this object.
class KeptTexts {
 public:
  explicit KeptTexts(TextArena& arena) : arena_(arena) {}
  KeptTexts(const KeptTexts&) = delete;
  KeptTexts& operator=(const KeptTexts&) = delete;

  KeptText Keep(std::string text) {
    return KeptText(&views_.emplace_back(arena_.Keep(std::move(text))));
  }

 private:
  TextArena& arena_;
  std::deque<std::string_view> views_;  // never moved once made
};

// Where a row's written cells are: an entry of one of the two lists, or
// none.
using WrittenIndex = std::uint32_t;
inline constexpr WrittenIndex kNothingWritten = 0xFFFFFFFFu;

class WrittenCells {
 public:
  static constexpr std::size_t kMaxColumns = 5;

  // The columns that may be written: distinct positions, at most
  // kMaxColumns.
  explicit WrittenCells(std::vector<int> columns);

  // Writes text into column (one of the writable ones) of the row whose
  // index is *where, making it an entry of list (0 or 1) when it has none.
  // Two threads may write at once, each to rows of its own and to a list of
  // its own.
  void Write(WrittenIndex& where, int column, KeptText text, int list);

  // Room for count rows written from list (0 or 1).
  void Reserve(int list, std::size_t count) {
    lists_[list].reserve(lists_[list].size() + count);
  }

  // Asks the processor to fetch a row's entry; changes nothing.
  void Prefetch(WrittenIndex where) const {
    if (where != kNothingWritten) PrefetchForRead(&EntryAt(where));
  }

  // The text written into column of a row, if any.
  std::optional<std::string_view> Written(WrittenIndex where, int column) const;

  // Calls visit(column, text) for every cell written into a row.
  template <typename Visit>
  void ForEachWritten(WrittenIndex where, const Visit& visit) const {
    if (where == kNothingWritten) return;
    const Entry& entry = EntryAt(where);
    for (std::size_t slot = 0; slot < columns_.size(); ++slot)
      if ((entry.written >> slot) & 1)
        visit(columns_[slot], entry.texts[slot].text());
  }

 private:
  struct Entry {
    KeptText texts[kMaxColumns];
    std::uint8_t written = 0;  // bit s: texts[s] written
  };
  const Entry& EntryAt(WrittenIndex where) const {
    return lists_[where >> 31][where & 0x7FFFFFFFu];
  }
  int SlotOf(int column) const;

  std::vector<int> columns_;
  std::vector<Entry> lists_[2];
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_WRITTEN_CELLS_H_
