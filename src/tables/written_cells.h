#ifndef ANKIETA_TABLES_WRITTEN_CELLS_H_
#define ANKIETA_TABLES_WRITTEN_CELLS_H_

// The cells the run writes into survey rows, kept apart from the rows as
// read. A county's survey table has a million rows of a dozen fields and
// more, most of which only pass through the run; so a row keeps its line as
// read, and only the few columns the run writes (named once, for the whole
// table) are kept, for the rows that have any written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/prefetch.h"
#include "tables/text_arena.h"

namespace ankieta {

// A text that a KeptTexts keeps for rows: its number in that store, four
// bytes where a county's million rows refer to a few thousand texts. Only
// a KeptTexts makes one, so a view that would not stay (a local) cannot be
// written into a row by mistake. A default KeptText is none, and reads as
// the empty text.
class KeptText {
 public:
  KeptText() = default;
  bool kept() const { return number_ != kNone; }

 private:
  friend class KeptTexts;
  friend class WrittenCells;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  explicit KeptText(std::uint32_t number) : number_(number) {}
  std::uint32_t number_ = kNone;
};

// Texts written into many rows (a few thousand day texts and day counts
// against a million cells), kept once each in the arena. Rows referring to
// them must not outlive this object. Serves one thread at a time.
class KeptTexts {
 public:
  explicit KeptTexts(TextArena& arena) : arena_(arena) {}
  KeptTexts(const KeptTexts&) = delete;
  KeptTexts& operator=(const KeptTexts&) = delete;

  KeptText Keep(std::string text);
  // The text kept as text; the empty text for none.
  std::string_view TextOf(KeptText text) const {
    return text.kept() ? views_[text.number_] : std::string_view();
  }

 private:
  TextArena& arena_;
  std::vector<std::string_view> views_;
};

// Where a row's written cells are: an entry of one of the two lists, or
// none.
using WrittenIndex = std::uint32_t;
inline constexpr WrittenIndex kNothingWritten = 0xFFFFFFFFu;

class WrittenCells {
 public:
  static constexpr std::size_t kMaxColumns = 5;

  // The columns that may be written: distinct positions, at most
  // kMaxColumns. The texts written from list 0 and from list 1 come from
  // texts[0] and texts[1] (none: nothing but empty cells is written from
  // that list); they may be the same store, and must outlive this object.
  explicit WrittenCells(std::vector<int> columns,
                        std::array<const KeptTexts*, 2> texts = {});

  // Writes text (kept by the list's store) into column (one of the writable
  // ones) of the row whose index is *where, making it an entry of list (0
  // or 1) when it has none. Two threads may write at once, each to rows of
  // its own and to a list of its own.
  void Write(WrittenIndex& where, int column, KeptText text, int list);

  // The memory a row written takes in its list.
  static constexpr std::size_t kEntryBytes = 24;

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
    const KeptTexts* texts = texts_[where >> 31];
    for (std::size_t slot = 0; slot < columns_.size(); ++slot)
      if ((entry.written >> slot) & 1)
        visit(columns_[slot], TextOf(texts, entry.texts[slot]));
  }

 private:
  // 24 bytes: a county has a million of them.
  struct Entry {
    std::uint32_t texts[kMaxColumns];  // KeptText numbers
    std::uint8_t written = 0;          // bit s: texts[s] written
  };
  static_assert(sizeof(Entry) == kEntryBytes);

  // The text numbered number in texts; a list without a store (texts null)
  // has only empty cells written.
  static std::string_view TextOf(const KeptTexts* texts, std::uint32_t number) {
    return number == KeptText::kNone ? std::string_view()
                                     : texts->TextOf(KeptText(number));
  }
  const Entry& EntryAt(WrittenIndex where) const {
    return lists_[where >> 31][where & 0x7FFFFFFFu];
  }
  int SlotOf(int column) const;

  std::vector<int> columns_;
  std::vector<std::int8_t> slot_of_;  // by column: its slot, or -1
  std::array<const KeptTexts*, 2> texts_;
  std::vector<Entry> lists_[2];
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_WRITTEN_CELLS_H_
