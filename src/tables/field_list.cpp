/*
 * Builds, copies and rewrites rows whose fields are packed into eight-byte cells. Splitting,
 * filling and setting by view all go through one encoder, which measures a text from the row's
 * line start or puts its view in a side vector. So the line start has to be set before a cell is
 * made, and cells can be copied bit for bit only together with that start and the side vector.
 * Growth goes through one routine that also moves borrowed cells into a block of the list's own.
 */
#include "tables/field_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace ankieta {

namespace {

// The top bit of the capacity tells where the cells lie.
constexpr std::size_t kMaxFields = (std::size_t{1} << 31) - 1;

}  // namespace

FieldList::FieldList(std::initializer_list<std::string_view> fields) {
  Reallocate(fields.size());
  for (std::string_view field : fields) cells_[size_++] = CellFor(field, 0);
}

FieldList::FieldList(const std::vector<std::string_view>& fields) {
  Reallocate(fields.size());
  for (std::string_view field : fields) cells_[size_++] = CellFor(field, 0);
}

FieldList::FieldList(const FieldList& other) { CopyFrom(other); }

// The borrowed bit travels inside capacity_, so a moved row whose cells lie in an arena still
// depends on that arena. The source is left with no cells and capacity 0, so its destructor frees
// nothing.
FieldList::FieldList(FieldList&& other) noexcept
    : line_(other.line_),
      cells_(std::exchange(other.cells_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      spill_(std::move(other.spill_)) {}

FieldList& FieldList::operator=(const FieldList& other) {
  if (this != &other) {
    // The copy is complete before this list changes, so a failed allocation leaves the old fields
    // intact.
    FieldList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

FieldList& FieldList::operator=(FieldList&& other) noexcept {
  if (this != &other) {
    FreeCells();
    line_ = other.line_;
    cells_ = std::exchange(other.cells_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    spill_ = std::move(other.spill_);
  }
  return *this;
}

FieldList::~FieldList() { FreeCells(); }

void FieldList::CopyFrom(const FieldList& other) {
  line_ = other.line_;
  Reallocate(other.size_);
  // Cells are copied unchanged: offsets still count from the same line_, and spill positions match
  // the copied vector.
  std::copy(other.cells_, other.cells_ + other.size_, cells_);
  size_ = other.size_;
  if (other.spill_)
    spill_ = std::make_unique<std::vector<std::string_view>>(*other.spill_);
}

void FieldList::AssignSplit(std::string_view line, std::size_t room,
                            TextArena* cells_from) {
  // With the size at 0 first, a Reallocate below carries over no cells of the previous row.
  size_ = 0;
  spill_.reset();
  line_ = line.data();
  if (line.empty()) return;
  // Room is made for the usual count of fields before the line is walked,
  // so that it is walked once; a line with more fields than that grows the
  // list as it goes.
  const std::size_t needed = std::max<std::size_t>(room, 1);
  if (capacity() < needed) {
    if (cells_from == nullptr || needed > kMaxFields) {
      Reallocate(needed);
    } else {
      FreeCells();
      cells_ = cells_from->KeepWords(needed);
      capacity_ = static_cast<std::uint32_t>(needed) | kBorrowed;
    }
  }
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const char* start = begin;
  for (;;) {
    const void* tab =
        std::memchr(start, '\t', static_cast<std::size_t>(end - start));
    const char* stop = tab != nullptr ? static_cast<const char*>(tab) : end;
    // Capacity is at least 1 here, so doubling always makes room.
    if (size_ == capacity()) Reallocate(std::size_t{size_} * 2);
    cells_[size_++] = CellFor(
        std::string_view(start, static_cast<std::size_t>(stop - start)), 0);
    // A tab at the very end still yields a last empty field: "a\t" gives "a" and "".
    if (stop == end) break;
    start = stop + 1;
  }
}

void FieldList::AssignEmpty(std::size_t count, std::string_view line) {
  size_ = 0;
  spill_.reset();
  line_ = line.data();
  resize(count);
}

FieldList::Cell FieldList::CellFor(std::string_view text, Cell old) {
  if (text.empty()) return 0;
  // Unsigned subtraction: a text lying before line_ wraps to a huge offset and fails the range
  // test below.
  const auto offset = reinterpret_cast<std::uintptr_t>(text.data()) -
                      reinterpret_cast<std::uintptr_t>(line_);
  if (line_ != nullptr && offset <= kMaxOffset &&
      text.size() <= std::numeric_limits<std::uint32_t>::max()) {
    // Five bytes at offset 12 become 5 in the high half and 48 in the low half; Text shifts 48
    // back to 12.
    return (static_cast<Cell>(text.size()) << 32) | (offset << 2);
  }
  // Without this reuse, setting one field repeatedly would add a view to spill_ each time.
  if ((old & kTagMask) == kSpillTag) {
    (*spill_)[old >> 32] = text;
    return old;
  }
  if (!spill_) spill_ = std::make_unique<std::vector<std::string_view>>();
  if (spill_->size() >= kMaxFields) throw std::bad_alloc();
  spill_->push_back(text);
  return (static_cast<Cell>(spill_->size() - 1) << 32) | kSpillTag;
}

void FieldList::Set(std::size_t i, std::string_view text) {
  cells_[i] = CellFor(text, cells_[i]);
}

void FieldList::SetKept(std::size_t i, KeptText kept) {
  const auto address = reinterpret_cast<std::uintptr_t>(kept.view_);
  // A view's alignment leaves the address's two low bits clear for the tag.
  cells_[i] = kept.text().empty() ? 0 : static_cast<Cell>(address) | kKeptTag;
  // (The empty text is the cell 0, whatever kept it.)
}

void FieldList::resize(std::size_t count) {
  if (count > capacity())
    Reallocate(std::max<std::size_t>(count, capacity() * 2));
  // Cells past size_ may hold leftovers from an earlier row or a shrink, so they are cleared when
  // they come into use.
  if (count > size_) std::fill(cells_ + size_, cells_ + count, Cell{0});
  size_ = static_cast<std::uint32_t>(count);
}

void FieldList::reserve(std::size_t count) {
  if (count > capacity()) Reallocate(count);
}

// The capacity must be at least size_, as all current cells are copied. Storing it without
// kBorrowed marks the new block as owned.
void FieldList::Reallocate(std::size_t capacity) {
  if (capacity > kMaxFields) throw std::bad_alloc();
  Cell* cells = new Cell[capacity];
  std::copy(cells_, cells_ + size_, cells);
  FreeCells();
  cells_ = cells;
  capacity_ = static_cast<std::uint32_t>(capacity);
}

std::vector<std::string_view> FieldList::ToVector() const {
  std::vector<std::string_view> fields;
  fields.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) fields.push_back((*this)[i]);
  return fields;
}

}  // namespace ankieta
