#ifndef ANKIETA_TABLES_WRITTEN_CELLS_H_
#define ANKIETA_TABLES_WRITTEN_CELLS_H_

// The cells the run writes into survey rows, kept apart from the rows as
// read. A county's survey table has a million rows of a dozen fields and
// more, most of which only pass through the run; so a row keeps its line as
// read, and only the few columns the run writes (named once, for the whole
// table) are kept beside it, by row position. A written cell holds what the
// rules wrote, a day or a count of days or nothing, and becomes text only
// as the table is written.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dates.h"

namespace ankieta {

// What a rule writes into a cell: a day (dd.mm.yyyy; the day 0, no date,
// as the empty text), a count of days (plain decimal), or nothing (the
// cell emptied). Days and counts lie within a few million of 0.
class CellValue {
 public:
  CellValue() = default;  // nothing
  static CellValue Day(double day) { return {Kind::kDay, day}; }
  static CellValue Count(double days) { return {Kind::kCount, days}; }

  // Whether the cell's text is empty.
  bool empty() const {
    return kind_ == Kind::kNothing || (kind_ == Kind::kDay && value_ == 0);
  }

  // Writes the cell's text at out and returns its end: at most kMaxText
  // bytes, ASCII.
  static constexpr std::size_t kMaxText = kMaxDayText;
  char* WriteText(char* out) const;
  std::string text() const;

 private:
  friend class WrittenCells;
  enum class Kind : std::uint8_t { kNothing, kDay, kCount };
  CellValue(Kind kind, double value);

  Kind kind_ = Kind::kNothing;
  std::int32_t value_ = 0;
};

class WrittenCells {
 public:
  // The columns that may be written (positions; of two equal ones the
  // first holds) for rows at positions below row_capacity.
  WrittenCells(std::vector<int> columns, std::size_t row_capacity);
  ~WrittenCells();
  WrittenCells(const WrittenCells&) = delete;
  WrittenCells& operator=(const WrittenCells&) = delete;

  // Writes value into column (one of the writable ones) of the row at
  // position row. Rows at different positions may be written at once.
  void Write(std::size_t row, int column, CellValue value);

  // What was written into column of a row, if anything.
  std::optional<CellValue> Written(std::size_t row, int column) const;

  // Calls visit(column, value) for every cell written into a row, from the
  // first column to the last.
  template <typename Visit>
  void ForEachWritten(std::size_t row, const Visit& visit) const {
    const std::uint32_t* cells = CellsOf(row);
    if (cells == nullptr) return;
    for (const std::uint8_t slot : in_column_order_)
      if (cells[slot] != kUnwritten) visit(columns_[slot], Decode(cells[slot]));
  }

 private:
  // A cell in 32 bits (a county has millions): 0 unwritten, else the
  // value's kind in the top two bits and the value in the other thirty.
  static constexpr std::uint32_t kUnwritten = 0;
  static std::uint32_t Encode(CellValue value) {
    const auto kind = static_cast<std::uint32_t>(value.kind_) + 1;
    return (kind << 30) |
           (static_cast<std::uint32_t>(value.value_) & 0x3FFFFFFFu);
  }
  static CellValue Decode(std::uint32_t cell) {
    CellValue value;
    value.kind_ = static_cast<CellValue::Kind>((cell >> 30) - 1);
    // The thirty bits back to a signed value.
    value.value_ = static_cast<std::int32_t>(cell << 2) >> 2;
    return value;
  }
  int SlotOf(int column) const;

  // The cells are kept in chunks of rows, each made, all unwritten, by the
  // first write into it: the memory is first touched by the worker that
  // writes those rows, and a chunk no row of which is written is never
  // made.
  static constexpr std::size_t kRowsPerChunk = 4096;
  // The cells of a row, or nullptr where its chunk is not made.
  const std::uint32_t* CellsOf(std::size_t row) const {
    if (row >= capacity_) return nullptr;
    const std::uint32_t* chunk =
        chunks_[row / kRowsPerChunk].load(std::memory_order_acquire);
    if (chunk == nullptr) return nullptr;
    return chunk + row % kRowsPerChunk * columns_.size();
  }

  std::vector<int> columns_;
  std::vector<std::int8_t> slot_of_;           // by column: its slot, or -1
  std::vector<std::uint8_t> in_column_order_;  // the slots by their column
  std::size_t capacity_;
  std::unique_ptr<std::atomic<std::uint32_t*>[]> chunks_;
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_WRITTEN_CELLS_H_
