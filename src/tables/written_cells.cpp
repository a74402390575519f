/*
 * Keeps day and count values in a sparse side table and turns them into text on request. Write
 * maps a column to a slot, finds the row's chunk, making it on first use, and stores the value
 * packed into 32 bits; Written follows the same path back. Chunks are shared between threads
 * through atomic pointers and live until the destructor frees them.
 */
#include "tables/written_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "tables/dates.h"

namespace ankieta {

namespace {

// Decode sign-extends thirty bits, so a value must lie between -2^29 and 2^29 - 1.
constexpr std::int32_t kValueLimit = std::int32_t{1} << 29;

}  // namespace

// The negated comparison also turns away NaN, which compares false with everything.
CellValue::CellValue(Kind kind, double value) : kind_(kind) {
  // Whole days of dates between the years 1 and 10000, and their
  // differences: far inside the thirty bits a cell keeps.
  if (!(std::fabs(value) < kValueLimit) || std::trunc(value) != value)
    throw std::logic_error("CellValue: not a whole day within range");
  value_ = static_cast<std::int32_t>(value);
}

char* CellValue::WriteText(char* out) const {
  if (kind_ == Kind::kDay) return FormatDayInto(value_, out);
  if (kind_ == Kind::kCount)
    return std::to_chars(out, out + kMaxText, value_).ptr;
  return out;
}

std::string CellValue::text() const {
  char text[kMaxText];
  return std::string(text, WriteText(text));
}

WrittenCells::WrittenCells(std::vector<int> columns, std::size_t row_capacity)
    : columns_(std::move(columns)), capacity_(row_capacity) {
  for (std::size_t slot = 0; slot < columns_.size(); ++slot) {
    const int column = columns_[slot];
    if (column < 0) continue;
    const auto at = static_cast<std::size_t>(column);
    if (at >= slot_of_.size()) slot_of_.resize(at + 1, -1);
    // A repeated column keeps its first slot; the later slot is never written, so ForEachWritten
    // visits the column once.
    if (slot_of_[at] < 0) slot_of_[at] = static_cast<std::int8_t>(slot);
  }
  for (std::size_t slot = 0; slot < columns_.size(); ++slot)
    in_column_order_.push_back(static_cast<std::uint8_t>(slot));
  std::stable_sort(in_column_order_.begin(), in_column_order_.end(),
                   [&](std::uint8_t a, std::uint8_t b) {
                     return columns_[a] < columns_[b];
                   });
  // Rounded up so that a partly filled last chunk has a pointer: 5000 rows need 2. All start null.
  chunks_ = std::make_unique<std::atomic<std::uint32_t*>[]>(
      (capacity_ + kRowsPerChunk - 1) / kRowsPerChunk);
}

WrittenCells::~WrittenCells() {
  for (std::size_t i = 0; i < (capacity_ + kRowsPerChunk - 1) / kRowsPerChunk;
       ++i)
    std::free(chunks_[i].load(std::memory_order_relaxed));
}

int WrittenCells::SlotOf(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= slot_of_.size())
    return -1;
  return slot_of_[static_cast<std::size_t>(column)];
}

void WrittenCells::Write(std::size_t row, int column, CellValue value) {
  const int slot = SlotOf(column);
  if (slot < 0) throw std::logic_error("WrittenCells: column not writable");
  if (row >= capacity_) throw std::logic_error("WrittenCells: row beyond room");
  std::atomic<std::uint32_t*>& chunk = chunks_[row / kRowsPerChunk];
  std::uint32_t* cells = chunk.load(std::memory_order_acquire);
  if (cells == nullptr) {
    // Two workers may make the same chunk at once; one of them keeps it.
    auto* made = static_cast<std::uint32_t*>(
        std::calloc(kRowsPerChunk * columns_.size(), sizeof(std::uint32_t)));
    if (made == nullptr) throw std::bad_alloc();
    // On failure the exchange loads the other worker's pointer into cells, so this write lands in
    // the chunk that was kept.
    if (chunk.compare_exchange_strong(cells, made, std::memory_order_acq_rel)) {
      cells = made;
    } else {
      std::free(made);
    }
  }
  // With 3 columns, row 5000 and slot 1 give chunk 1, index 904 * 3 + 1 = 2713.
  cells[row % kRowsPerChunk * columns_.size() +
        static_cast<std::size_t>(slot)] = Encode(value);
}

std::optional<CellValue> WrittenCells::Written(std::size_t row,
                                               int column) const {
  const int slot = SlotOf(column);
  const std::uint32_t* cells = CellsOf(row);
  if (slot < 0 || cells == nullptr) return std::nullopt;
  const std::uint32_t cell = cells[static_cast<std::size_t>(slot)];
  // An emptied cell is not unwritten: Encode adds 1 to the kind, so it is stored as 0x40000000 and
  // comes back as an empty value.
  if (cell == kUnwritten) return std::nullopt;
  return Decode(cell);
}

}  // namespace ankieta
