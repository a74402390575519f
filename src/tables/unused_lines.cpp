#include "tables/unused_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tables/text_hash.h"
#include "tables/two_halves.h"

namespace ankieta {

namespace {

// A county's register holds about a million lines, and asking the collator
// about each pair is what costs. So the set is built once, when it is first
// asked anything (every line is added while the register is read, before
// any is used): byte-identical lines are equal without asking; a short
// prefix of every line's order, memcmp-comparable, orders most pairs; only
// pairs whose prefixes do not decide go to the collator's full comparison.
// The prefix is the ranks of the line's plain ASCII start where the collator
// gives ranks and the start is long enough to tell lines apart (register
// lines start with a number such as P.1006.2024.1), else the start of the
// line's sort key.
constexpr std::size_t kPrefixBytes = 32;
constexpr std::size_t kPrefixWords = kPrefixBytes / 8;
constexpr std::size_t kShortestRankedStart = 16;

// Searches of single keys over all lines before their fields are indexed.
constexpr int kScansBeforeIndex = 2;

using Rank = std::uint32_t;

// One line with the start of its order, as big-endian words so that
// integer comparison is memcmp order.
struct SortItem {
  std::uint64_t words[kPrefixWords];
  std::uint32_t prefix;  // bytes of the prefix given, and its kind
  std::uint32_t line;    // index in the order of adding
};

// Marks a prefix of ranks in SortItem::prefix; ranks and key bytes do not
// compare with each other.
constexpr std::uint32_t kRanked = std::uint32_t{1} << 31;

SortItem MakeSortItem(const Collator& collator, std::string_view text,
                      std::uint32_t line) {
  SortItem item{};
  unsigned char bytes[kPrefixBytes] = {};
  std::size_t length = 0;
  const Collator::AsciiRanks* ranks = collator.PlainRanks();
  // The plain start as far as a prefix holds it.
  const std::size_t plain =
      ranks != nullptr ? Collator::PlainStart(*ranks, text, kPrefixBytes) : 0;
  if (ranks != nullptr &&
      (plain >= kShortestRankedStart || plain == text.size())) {
    for (std::size_t i = 0; i < plain; ++i)
      bytes[i] = (*ranks)[static_cast<unsigned char>(text[i])];
    length = plain;
    item.prefix = kRanked;
  } else {
    const std::string key = collator.SortKeyPrefix(text, kPrefixBytes);
    length = std::min(key.size(), kPrefixBytes);
    std::memcpy(bytes, key.data(), length);
  }
  for (std::size_t w = 0; w < kPrefixWords; ++w) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b) word = (word << 8) | bytes[w * 8 + b];
    item.words[w] = word;
  }
  item.prefix |= static_cast<std::uint32_t>(length);
  item.line = line;
  return item;
}

// The order of two items as far as their prefixes decide it: -1 or 1 when
// they differ within the bytes both were given, 0 when the prefixes cannot
// tell (equal as far as the shorter goes, or of different kinds).
int ComparePrefixes(const SortItem& a, const SortItem& b) {
  if (((a.prefix ^ b.prefix) & kRanked) != 0) return 0;
  const std::uint32_t common =
      std::min(a.prefix & ~kRanked, b.prefix & ~kRanked);
  for (std::size_t w = 0; w < kPrefixWords; ++w) {
    if (a.words[w] == b.words[w]) continue;
    const auto first_diff = static_cast<std::uint32_t>(
        w * 8 + std::countl_zero(a.words[w] ^ b.words[w]) / 8);
    if (first_diff >= common) return 0;
    return a.words[w] < b.words[w] ? -1 : 1;
  }
  return 0;
}

// Runs work(0, collator) and work(1, collator), the second on a helper
// thread with its own collator when parallel is set, since a collator serves
// one thread at a time.
void RunInHalves(bool parallel, const Collator& collator,
                 const std::function<void(int, const Collator&)>& work) {
  if (!parallel || std::thread::hardware_concurrency() < 2) {
    work(0, collator);
    work(1, collator);
    return;
  }
  std::unique_ptr<Collator> clone = collator.Clone();
  RunBothHalves(true,
                [&](int half) { work(half, half == 0 ? collator : *clone); });
}

// Whether test(field) holds for some field of the line that has a tab on
// both sides: those are the only places where "tab, key, tab" can occur.
// Stops at the first such field.
template <typename Test>
bool AnyInnerField(std::string_view line, Test test) {
  std::size_t start = line.find('\t');
  if (start == std::string_view::npos) return false;
  ++start;
  for (;;) {
    const std::size_t end = line.find('\t', start);
    if (end == std::string_view::npos) return false;
    if (test(line.substr(start, end - start))) return true;
    start = end + 1;
  }
}

// Calls visit(field) for every inner field of the line.
template <typename Visit>
void ForEachInnerField(std::string_view line, Visit visit) {
  AnyInnerField(line, [&](std::string_view field) {
    visit(field);
    return false;
  });
}

bool HasInnerField(std::string_view line, std::string_view key) {
  return AnyInnerField(line,
                       [&](std::string_view field) { return field == key; });
}

bool ContainsTabbed(std::string_view line, std::string_view key) {
  std::string needle;
  needle.reserve(key.size() + 2);
  needle.append(1, '\t').append(key).append(1, '\t');
  return line.find(needle) != std::string_view::npos;
}

std::size_t BucketCountFor(std::size_t entries) {
  return std::bit_ceil(std::max<std::size_t>(entries / 2, 16));
}

// The keys of one sweep, for testing every inner field of every line
// against all of them. A bit filter small enough to stay in the processor's
// cache turns away most fields before the table is consulted.
class KeySet {
 public:
  explicit KeySet(const std::vector<std::string_view>& keys)
      : keys_(keys),
        slots_(std::bit_ceil(std::max<std::size_t>(keys.size() * 2, 16)), 0),
        filter_(std::bit_ceil(std::max<std::size_t>(keys.size() / 8, 8)), 0) {
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      lengths_[std::min(keys[i].size(), kLongLength)] = true;
      const std::uint64_t h = HashText(keys[i]);
      filter_[FilterWord(h)] |= FilterBits(h);
      std::size_t slot = h & (slots_.size() - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = i + 1;
    }
  }

  bool Contains(std::string_view field) const {
    // Most fields of a register line (dates, names, numbers) differ from
    // every operat in length alone.
    if (!lengths_[std::min(field.size(), kLongLength)]) return false;
    const std::uint64_t h = HashText(field);
    const std::uint64_t bits = FilterBits(h);
    if ((filter_[FilterWord(h)] & bits) != bits) return false;
    for (std::size_t slot = h & (slots_.size() - 1); slots_[slot] != 0;
         slot = (slot + 1) & (slots_.size() - 1)) {
      if (keys_[slots_[slot] - 1] == field) return true;
    }
    return false;
  }

 private:
  std::size_t FilterWord(std::uint64_t h) const {
    return (h >> 40) & (filter_.size() - 1);
  }
  static std::uint64_t FilterBits(std::uint64_t h) {
    return (std::uint64_t{1} << ((h >> 28) & 63)) |
           (std::uint64_t{1} << ((h >> 34) & 63));
  }

  static constexpr std::size_t kLongLength = 255;  // and longer

  const std::vector<std::string_view>& keys_;
  std::array<bool, kLongLength + 1> lengths_{};  // lengths of the keys
  std::vector<std::uint32_t> slots_;             // key index + 1; 0 = free
  std::vector<std::uint64_t> filter_;
};

}  // namespace

struct UnusedLines::Impl {
  explicit Impl(const Collator& c) : collator(c) {}

  void Build();
  void Rebuild();
  int Order(const SortItem& a, const SortItem& b, const Collator& c) const {
    const int by_prefix = ComparePrefixes(a, b);
    if (by_prefix != 0) return by_prefix;
    if (added[a.line] == added[b.line]) return 0;
    return c.Compare(added[a.line], added[b.line]);
  }
  // Every added line with its key prefix, in collation order.
  std::vector<SortItem> SortedItems() const;
  std::optional<Rank> FindByCollation(std::string_view text) const;
  void BuildFieldIndex();
  void Kill(Rank rank) {
    alive[rank] = 0;
    --alive_count;
  }

  const Collator& collator;
  std::vector<std::string_view> added;  // every line, in the order of adding;
                                        // emptied once the set is built
  bool built = false;

  // Once built: the kept lines (the first of each class of equal lines) in
  // collation order, indexed by rank, with tombstones for removed ones.
  std::vector<std::string_view> ranked;
  std::vector<unsigned char> alive;
  std::size_t alive_count = 0;
  // An added line's number -> rank of its class, while the numbers Add
  // gave hold (until a line is added after the set was built).
  std::vector<Rank> rank_of_added;
  bool numbers_hold = true;

  // Inner field -> ranks of the lines holding it, by hash bucket; built when
  // first needed. Postings keep the hash's low half to skip most strangers.
  bool has_field_index = false;
  int scans_without_index = 0;
  std::vector<std::uint32_t> bucket_start;  // bucket -> first posting
  std::vector<std::uint64_t> postings;      // rank << 32 | low hash bits
};

std::vector<SortItem> UnusedLines::Impl::SortedItems() const {
  const bool parallel = added.size() >= kTwoThreadsThreshold;
  const std::size_t middle = added.size() / 2;
  std::vector<SortItem> items(added.size());
  // Each half gets its key prefixes and is sorted on its own thread; the
  // halves are merged here.
  RunInHalves(parallel, collator, [&](int half, const Collator& c) {
    const std::size_t begin = half == 0 ? 0 : middle;
    const std::size_t end = half == 0 ? middle : added.size();
    for (std::size_t i = begin; i < end; ++i)
      items[i] = MakeSortItem(c, added[i], static_cast<std::uint32_t>(i));
    std::sort(items.begin() + begin, items.begin() + end,
              [&](const SortItem& a, const SortItem& b) {
                return Order(a, b, c) < 0;
              });
  });
  std::inplace_merge(items.begin(), items.begin() + middle, items.end(),
                     [&](const SortItem& a, const SortItem& b) {
                       return Order(a, b, collator) < 0;
                     });
  return items;
}

void UnusedLines::Impl::Build() {
  if (built) return;
  const std::vector<SortItem> items = SortedItems();

  // Equal lines lie next to each other; of each run the earliest added is
  // kept, as if the lines had been added one by one.
  std::vector<Rank> rank_of(added.size());
  ranked.clear();
  for (std::size_t first = 0; first < items.size();) {
    std::size_t last = first + 1;
    std::uint32_t keep = items[first].line;
    while (last < items.size() &&
           Order(items[first], items[last], collator) == 0) {
      keep = std::min(keep, items[last].line);
      ++last;
    }
    const auto rank = static_cast<Rank>(ranked.size());
    for (std::size_t i = first; i < last; ++i) rank_of[items[i].line] = rank;
    ranked.push_back(added[keep]);
    first = last;
  }
  alive.assign(ranked.size(), 1);
  alive_count = ranked.size();
  if (numbers_hold) rank_of_added = std::move(rank_of);
  // From here on the set works on ranks; the list of every line added is
  // let go for the run's later tables to use.
  added = std::vector<std::string_view>();
  built = true;
}

// A line added after the set was built: the set starts again from the
// lines it holds (already pairwise unequal) plus the newcomer. The run never
// does this; it is kept correct, not fast.
void UnusedLines::Impl::Rebuild() {
  std::vector<std::string_view> kept;
  kept.reserve(alive_count);
  for (Rank r = 0; r < ranked.size(); ++r)
    if (alive[r]) kept.push_back(ranked[r]);
  added = std::move(kept);
  built = false;
  has_field_index = false;
  scans_without_index = 0;
  ranked.clear();
  alive.clear();
  // The lines kept are numbered afresh; numbers given before mean nothing.
  numbers_hold = false;
  rank_of_added = std::vector<Rank>();
  bucket_start.clear();
  postings.clear();
  alive_count = 0;
}

std::optional<Rank> UnusedLines::Impl::FindByCollation(
    std::string_view text) const {
  // Ranks keep their order after removals, so a search over all of them,
  // removed ones included, finds the class of text.
  Rank low = 0;
  Rank high = static_cast<Rank>(ranked.size());
  while (low < high) {
    const Rank middle = low + (high - low) / 2;
    const int order = collator.Compare(ranked[middle], text);
    if (order == 0) return middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

void UnusedLines::Impl::BuildFieldIndex() {
  has_field_index = true;
  // Two passes over the fields, hashing twice, rather than holding every
  // hash of a million lines at once.
  std::size_t fields = 0;
  for (Rank r = 0; r < ranked.size(); ++r)
    if (alive[r])
      ForEachInnerField(ranked[r], [&](std::string_view) { ++fields; });
  const std::size_t buckets = BucketCountFor(fields);
  const std::uint64_t mask = buckets - 1;
  bucket_start.assign(buckets + 1, 0);
  for (Rank r = 0; r < ranked.size(); ++r) {
    if (!alive[r]) continue;
    ForEachInnerField(ranked[r], [&](std::string_view field) {
      ++bucket_start[((HashText(field) >> 32) & mask) + 1];
    });
  }
  for (std::size_t b = 0; b < buckets; ++b)
    bucket_start[b + 1] += bucket_start[b];
  std::vector<std::uint32_t> fill(bucket_start.begin(), bucket_start.end() - 1);
  postings.resize(fields);
  for (Rank r = 0; r < ranked.size(); ++r) {
    if (!alive[r]) continue;
    ForEachInnerField(ranked[r], [&](std::string_view field) {
      const std::uint64_t h = HashText(field);
      postings[fill[(h >> 32) & mask]++] =
          (std::uint64_t{r} << 32) | (h & 0xFFFFFFFFu);
    });
  }
}

UnusedLines::UnusedLines(const Collator& collator)
    : impl_(std::make_unique<Impl>(collator)) {}

UnusedLines::~UnusedLines() = default;

std::uint32_t UnusedLines::Add(std::string_view line) {
  if (impl_->built) impl_->Rebuild();
  impl_->added.push_back(line);
  const std::size_t number = impl_->added.size() - 1;
  return number < kNoNumber ? static_cast<std::uint32_t>(number) : kNoNumber;
}

bool UnusedLines::Remove(std::string_view text) {
  Impl& impl = *impl_;
  impl.Build();
  const std::optional<Rank> rank = impl.FindByCollation(text);
  if (!rank || !impl.alive[*rank]) return false;
  impl.Kill(*rank);
  return true;
}

std::optional<std::uint32_t> UnusedLines::FindAdded(
    std::uint32_t number) const {
  const Impl& impl = *impl_;
  if (!impl.built || number >= impl.rank_of_added.size()) return std::nullopt;
  return impl.rank_of_added[number];
}

bool UnusedLines::RemoveFound(std::uint32_t found) {
  Impl& impl = *impl_;
  if (found >= impl.alive.size() || !impl.alive[found]) return false;
  impl.Kill(found);
  return true;
}

void UnusedLines::Prefetch(std::uint32_t number) const {
  const Impl& impl = *impl_;
  if (number < impl.rank_of_added.size())
    __builtin_prefetch(&impl.rank_of_added[number]);
}

std::size_t UnusedLines::RemoveLinesWithInnerField(std::string_view key) {
  Impl& impl = *impl_;
  impl.Build();
  if (impl.alive_count == 0) return 0;
  std::size_t removed = 0;
  if (key.find('\t') != std::string_view::npos) {
    // A key with a tab spans several fields; no index helps, so look at
    // every line as the rule is written.
    for (Rank r = 0; r < impl.ranked.size(); ++r) {
      if (impl.alive[r] && ContainsTabbed(impl.ranked[r], key)) {
        impl.Kill(r);
        ++removed;
      }
    }
    return removed;
  }
  // Without a tab in the key, "tab, key, tab" occurs in a line exactly
  // when one of its inner fields equals the key. An index of the fields
  // costs about as much as a few passes over the lines, so it is built only
  // once the lines have been searched that often.
  if (!impl.has_field_index && impl.scans_without_index < kScansBeforeIndex) {
    ++impl.scans_without_index;
    for (Rank r = 0; r < impl.ranked.size(); ++r) {
      if (impl.alive[r] && HasInnerField(impl.ranked[r], key)) {
        impl.Kill(r);
        ++removed;
      }
    }
    return removed;
  }
  if (!impl.has_field_index) impl.BuildFieldIndex();
  const std::uint64_t h = HashText(key);
  const std::uint64_t bucket = (h >> 32) & (impl.bucket_start.size() - 2);
  for (std::uint32_t p = impl.bucket_start[bucket];
       p < impl.bucket_start[bucket + 1]; ++p) {
    const std::uint64_t posting = impl.postings[p];
    if ((posting & 0xFFFFFFFFu) != (h & 0xFFFFFFFFu)) continue;
    const auto rank = static_cast<Rank>(posting >> 32);
    if (impl.alive[rank] && HasInnerField(impl.ranked[rank], key)) {
      impl.Kill(rank);
      ++removed;
    }
  }
  return removed;
}

std::size_t UnusedLines::RemoveLinesWithInnerFields(
    const std::vector<std::string_view>& keys) {
  Impl& impl = *impl_;
  impl.Build();
  const bool any_tab = std::any_of(keys.begin(), keys.end(), [](auto key) {
    return key.find('\t') != std::string_view::npos;
  });
  // A few keys are looked up in the field index; many keys at once are
  // cheaper to test against every line than to index every field for.
  if (any_tab || impl.has_field_index || keys.size() < impl.alive_count / 16) {
    std::size_t removed = 0;
    for (std::string_view key : keys) removed += RemoveLinesWithInnerField(key);
    return removed;
  }
  const KeySet key_set(keys);
  return RemoveLinesWithInnerFieldsWhere(
      [&key_set](std::string_view field) { return key_set.Contains(field); });
}

std::size_t UnusedLines::RemoveLinesWithInnerFieldsWhere(
    const std::function<bool(std::string_view)>& is_key) {
  Impl& impl = *impl_;
  impl.Build();
  // Every line is tested on its own, so the two halves of the lines are
  // tested at once; each half marks only its own lines.
  const auto lines = static_cast<Rank>(impl.ranked.size());
  const Rank middle = lines / 2;
  std::size_t removed[2] = {0, 0};
  RunBothHalves(
      lines >= kTwoThreadsThreshold, [&](int half) {
        const Rank begin = half == 0 ? 0 : middle;
        const Rank end = half == 0 ? middle : lines;
        for (Rank r = begin; r < end; ++r) {
          if (impl.alive[r] && AnyInnerField(impl.ranked[r], is_key)) {
            impl.alive[r] = 0;
            ++removed[half];
          }
        }
      });
  impl.alive_count -= removed[0] + removed[1];
  return removed[0] + removed[1];
}

std::size_t UnusedLines::size() const {
  impl_->Build();
  return impl_->alive_count;
}

std::vector<std::string_view> UnusedLines::SortedLines() const {
  impl_->Build();
  std::vector<std::string_view> lines;
  lines.reserve(impl_->alive_count);
  for (Rank r = 0; r < impl_->ranked.size(); ++r)
    if (impl_->alive[r]) lines.push_back(impl_->ranked[r]);
  return lines;
}

}  // namespace ankieta
