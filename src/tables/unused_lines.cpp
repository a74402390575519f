#include "tables/unused_lines.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <stdexcept>

#include "tables/byte_scan.h"

namespace ankieta {

namespace {

// Lines (or classes) a block of the ranking and of the sweep holds: enough
// to be worth a worker's wake-up.
constexpr std::size_t kLinesPerBlock = std::size_t{1} << 13;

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

void UnusedLines::Sort(Workers& workers, std::size_t count,
                       const TextAt& line_at, const TextDecoder& decoder) {
  if (sorted_) return;
  decoder_ = &decoder;
  const CollationClasses classes =
      GroupByCollation(workers, count, line_at, decoder, collator_);
  // Of each class the line of the lowest number is kept. A line belongs to
  // one class, so classes are ranked apart, in blocks.
  const std::size_t class_count = classes.starts.size() - 1;
  ranked_.resize(class_count);
  rank_of_number_.resize(count);
  workers.ForEachBlock(class_count, kLinesPerBlock, [&](Block ranks) {
    for (std::size_t rank = ranks.begin; rank < ranks.end; ++rank) {
      std::uint32_t keep = classes.members[classes.starts[rank]];
      for (std::uint32_t i = classes.starts[rank]; i < classes.starts[rank + 1];
           ++i) {
        const std::uint32_t number = classes.members[i];
        keep = std::min(keep, number);
        rank_of_number_[number] = static_cast<std::uint32_t>(rank);
      }
      ranked_[rank] = line_at(keep);
    }
  });
  alive_.assign(class_count, 1);
  alive_count_ = class_count;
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
  const HeldTextOrder held(*decoder_, collator_);
  std::size_t low = 0;
  std::size_t high = ranked_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = held.Compare(ranked_[middle], text);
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

std::optional<std::uint32_t> UnusedLines::FindNumbered(
    std::uint32_t number) const {
  CheckSorted();
  if (number >= rank_of_number_.size()) return std::nullopt;
  return rank_of_number_[number];
}

bool UnusedLines::RemoveFound(std::uint32_t found) {
  CheckSorted();
  if (found >= alive_.size() || !alive_[found]) return false;
  alive_[found] = 0;
  --alive_count_;
  return true;
}

std::vector<std::uint32_t> UnusedLines::RemoveNumberedLines(
    Workers& workers, std::span<const std::uint32_t> numbers) {
  CheckSorted();
  struct Removed {
    std::size_t count = 0;
    std::vector<std::uint32_t> unknown;
  };
  // Blocks on several workers may name one class: its mark is taken by
  // exchange, so that it is cleared, and counted, once.
  const std::vector<Removed> removed = workers.ForEachBlockWith<Removed>(
      numbers.size(), kLinesPerBlock, [] { return Removed(); },
      [&](Removed& mine, Block block) {
        for (std::size_t i = block.begin; i < block.end; ++i) {
          const std::uint32_t number = numbers[i];
          if (number >= rank_of_number_.size()) {
            mine.unknown.push_back(number);
          } else if (std::atomic_ref<unsigned char>(
                         alive_[rank_of_number_[number]])
                         .exchange(0, std::memory_order_relaxed) != 0) {
            ++mine.count;
          }
        }
      });
  std::vector<std::uint32_t> unknown;
  for (const Removed& mine : removed) {
    alive_count_ -= mine.count;
    unknown.insert(unknown.end(), mine.unknown.begin(), mine.unknown.end());
  }
  return unknown;
}

std::size_t UnusedLines::RemoveLinesWithInnerFieldsWhere(
    Workers& workers, const std::function<bool(std::string_view)>& is_key) {
  CheckSorted();
  // Every line is tested on its own, so blocks of lines are tested at once;
  // each block marks only its own lines.
  const std::vector<std::size_t> removed =
      workers.ForEachBlockWith<std::size_t>(
          ranked_.size(), kLinesPerBlock, [] { return std::size_t{0}; },
          [&](std::size_t& count, Block lines) {
            for (std::size_t rank = lines.begin; rank < lines.end; ++rank) {
              if (alive_[rank] && AnyInnerField(ranked_[rank], is_key)) {
                alive_[rank] = 0;
                ++count;
              }
            }
          });
  const std::size_t total =
      std::accumulate(removed.begin(), removed.end(), std::size_t{0});
  alive_count_ -= total;
  return total;
}

}  // namespace ankieta
