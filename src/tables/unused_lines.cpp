#include "tables/unused_lines.h"

#include <algorithm>
#include <stdexcept>

#include "base/parallel.h"
#include "base/prefetch.h"
#include "tables/byte_scan.h"
#include "tables/collation_order.h"

namespace ankieta {

namespace {

// Whether test(field) holds for some field of the line that has a tab on
// both sides: those are the only places where "tab, key, tab" can occur.
// Stops at the first such field.
template <typename Test>
bool AnyInnerField(std::string_view line, const Test& test) {
  std::size_t start = FindTab(line, 0);
  if (start == std::string_view::npos) return false;
  ++start;
  for (;;) {
    const std::size_t end = FindTab(line, start);
    if (end == std::string_view::npos) return false;
    if (test(line.substr(start, end - start))) return true;
    start = end + 1;
  }
}

}  // namespace

std::uint32_t UnusedLines::Add(std::string_view line) {
  if (sorted_) throw std::logic_error("UnusedLines::Add after Sort");
  added_.push_back(line);
  const std::size_t number = added_.size() - 1;
  return number < kNoNumber ? static_cast<std::uint32_t>(number) : kNoNumber;
}

void UnusedLines::Sort(const TextDecoder& decoder) {
  if (sorted_) return;
  decoder_ = &decoder;
  const CollationClasses classes = GroupByCollation(added_, decoder, collator_);
  // Of each class the earliest added is kept, as if the lines had been
  // added one by one. Each class is looked at once, and a line belongs to
  // one class, so the two halves of the classes are done at once.
  const std::size_t class_count = classes.starts.size() - 1;
  ranked_.resize(class_count);
  rank_of_added_.resize(added_.size());
  RunBothHalves(class_count >= kTwoThreadsThreshold, [&](int half) {
    const HalfRange ranks = HalfOf(class_count, half);
    for (std::size_t rank = ranks.begin; rank < ranks.end; ++rank) {
      std::uint32_t keep = kNoNumber;
      for (std::uint32_t i = classes.starts[rank]; i < classes.starts[rank + 1];
           ++i) {
        const std::uint32_t number = classes.members[i];
        keep = std::min(keep, number);
        rank_of_added_[number] = static_cast<std::uint32_t>(rank);
      }
      ranked_[rank] = added_[keep];
    }
  });
  alive_.assign(class_count, 1);
  alive_count_ = class_count;
  // From here on the set works on ranks; the list of every line added is
  // let go for the run's later tables to use.
  added_ = std::vector<std::string_view>();
  sorted_ = true;
}

void UnusedLines::CheckSorted() const {
  if (!sorted_) throw std::logic_error("UnusedLines used before Sort");
}

std::size_t UnusedLines::size() const {
  CheckSorted();
  return alive_count_;
}

std::vector<std::string_view> UnusedLines::SortedLines() const {
  CheckSorted();
  std::vector<std::string_view> lines;
  lines.reserve(alive_count_);
  for (std::size_t rank = 0; rank < ranked_.size(); ++rank)
    if (alive_[rank]) lines.push_back(ranked_[rank]);
  return lines;
}

std::optional<std::uint32_t> UnusedLines::FindByCollation(
    std::string_view text) const {
  // Ranks keep their order after removals, so a search over all of them,
  // removed ones included, finds the class of text.
  std::size_t low = 0;
  std::size_t high = ranked_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = CompareHeld(ranked_[middle], text, *decoder_, collator_);
    if (order == 0) return static_cast<std::uint32_t>(middle);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

bool UnusedLines::Remove(std::string_view text) {
  CheckSorted();
  const std::optional<std::uint32_t> rank = FindByCollation(text);
  return rank && RemoveFound(*rank);
}

std::optional<std::uint32_t> UnusedLines::FindAdded(
    std::uint32_t number) const {
  CheckSorted();
  if (number >= rank_of_added_.size()) return std::nullopt;
  return rank_of_added_[number];
}

bool UnusedLines::RemoveFound(std::uint32_t found) {
  CheckSorted();
  if (found >= alive_.size() || !alive_[found]) return false;
  alive_[found] = 0;
  --alive_count_;
  return true;
}

void UnusedLines::Prefetch(std::uint32_t number) const {
  if (number < rank_of_added_.size()) PrefetchForRead(&rank_of_added_[number]);
}

std::size_t UnusedLines::RemoveLinesWithInnerFieldsWhere(
    const std::function<bool(std::string_view)>& is_key) {
  CheckSorted();
  // Every line is tested on its own, so the two halves of the lines are
  // tested at once; each half marks only its own lines.
  std::size_t removed[2] = {0, 0};
  RunBothHalves(ranked_.size() >= kTwoThreadsThreshold, [&](int half) {
    const HalfRange range = HalfOf(ranked_.size(), half);
    for (std::size_t rank = range.begin; rank < range.end; ++rank) {
      if (alive_[rank] && AnyInnerField(ranked_[rank], is_key)) {
        alive_[rank] = 0;
        ++removed[half];
      }
    }
  });
  alive_count_ -= removed[0] + removed[1];
  return removed[0] + removed[1];
}

}  // namespace ankieta
