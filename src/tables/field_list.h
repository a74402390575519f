#ifndef ANKIETA_TABLES_FIELD_LIST_H_
#define ANKIETA_TABLES_FIELD_LIST_H_

// The field texts of one survey row, in order. A county's survey table has
// a million rows of a dozen fields or more, and the run writes the same few
// thousand day texts and day counts into most of them, so a field takes
// eight bytes instead of a view's sixteen:
// - a field of the row's own line is its place in that line (the line's
//   start is kept once for the row);
// - a text kept for rows in a KeptTexts (as the run's day texts and counts
//   are) is the address of the view that KeptTexts keeps of it;
// - any other text is kept as a view beside the row.
// Whichever way a field is kept, it reads back as the same text. The cells
// of a row read from a file lie in a block its TextArena keeps for many
// rows; a row that grows past them, or is copied, gets cells of its own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/prefetch.h"
#include "tables/tab_text.h"

namespace ankieta {

// A text that a KeptTexts keeps for rows: the address of a view that stays
// where it is for as long as the KeptTexts lives. Only a KeptTexts makes
// one, so a view that would not stay (a local) cannot be written into a row
// as kept by mistake. A default KeptText is none (and reads as empty).
class KeptText {
 public:
  KeptText() = default;
  bool kept() const { return view_ != nullptr; }
  std::string_view text() const { return kept() ? *view_ : std::string_view(); }

 private:
  friend class KeptTexts;
  friend class FieldList;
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

class FieldList {
 public:
  FieldList() = default;
  FieldList(std::initializer_list<std::string_view> fields);
  FieldList(const std::vector<std::string_view>& fields);  // NOLINT: a list
  FieldList(const FieldList& other);
  FieldList(FieldList&& other) noexcept;
  FieldList& operator=(const FieldList& other);
  FieldList& operator=(FieldList&& other) noexcept;
  ~FieldList();

  // Replaces the fields with those of line cut at every tab (k tabs give
  // k + 1 fields; an empty line gives none), with room for at least room
  // fields so that widening the row later does not move it. When cells_from
  // is given, the fields are kept in room it gives (a county's rows then
  // take a few large blocks rather than an allocation each), and the list
  // must not outlive it.
  void AssignSplit(std::string_view line, std::size_t room,
                   TextArena* cells_from = nullptr);

  // Replaces the fields with count empty ones; texts set later that lie in
  // line are kept as their places in it, as for a line that was split.
  void AssignEmpty(std::size_t count, std::string_view line);

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_ & ~kBorrowed; }
  bool empty() const { return size_ == 0; }

  std::string_view operator[](std::size_t i) const { return Text(cells_[i]); }

  // Sets field i (i < size()) to text; the text must outlive the list.
  void Set(std::size_t i, std::string_view text);

  // Sets field i (i < size()) to a kept text, in eight bytes.
  void SetKept(std::size_t i, KeptText kept);

  // Grows the list with empty fields, or shrinks it, to count fields.
  void resize(std::size_t count);
  void reserve(std::size_t count);

  // Asks the processor to fetch where field i is kept; changes nothing.
  void Prefetch(std::size_t i) const { PrefetchForRead(cells_ + i); }

  std::vector<std::string_view> ToVector() const;

 private:
  // A field in eight bytes, told apart by its two lowest bits:
  //   00: length in the high 32 bits, offset from line_ in bits 2-31
  //       (the empty text is all zero);
  //   01: the address of a KeptText's view;
  //   10: position of a view in spill_, in the high 32 bits.
  using Cell = std::uint64_t;
  static constexpr Cell kTagMask = 3;
  static constexpr Cell kKeptTag = 1;
  static constexpr Cell kSpillTag = 2;
  static constexpr std::uint64_t kMaxOffset = (std::uint64_t{1} << 30) - 1;
  // Set in capacity_ when the cells lie in a TextArena's room, not in a
  // block of the list's own.
  static constexpr std::uint32_t kBorrowed = std::uint32_t{1} << 31;

  std::string_view Text(Cell cell) const {
    switch (cell & kTagMask) {
      case 0:
        return {line_ + ((cell & 0xFFFFFFFFu) >> 2),
                static_cast<std::size_t>(cell >> 32)};
      case kKeptTag:
        return *reinterpret_cast<const std::string_view*>(cell - kKeptTag);
      default:
        return (*spill_)[cell >> 32];
    }
  }

  // The cell for text: its place from line_ when it lies close enough after
  // it, else a view in spill_ (reusing old's place there when old is one).
  Cell CellFor(std::string_view text, Cell old);
  bool owns_cells() const { return (capacity_ & kBorrowed) == 0; }
  void FreeCells() {
    if (owns_cells()) delete[] cells_;
  }
  void Reallocate(std::size_t capacity);
  void CopyFrom(const FieldList& other);

  const char* line_ = nullptr;
  Cell* cells_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;  // with kBorrowed
  std::unique_ptr<std::vector<std::string_view>> spill_;
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_FIELD_LIST_H_
