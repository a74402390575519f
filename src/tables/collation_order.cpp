#include "tables/collation_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <queue>
#include <string>
#include <unordered_map>

namespace ankieta {

namespace {

// Asking the collator about each pair of a million lines is what costs. So
// every text gets a short prefix of its order that integer comparison
// orders (byte-identical texts are equal without asking): the prefixes
// order most pairs, and only the pairs they leave undecided go to the
// collator. The prefix is the ranks of the text's plain ASCII start where
// the collator gives ranks (register lines start with a number such as
// P.1006.2024.1), else the start of the text's sort key. 24 bytes tell a
// register's lines apart as well as 32 do (lines that share their first 24
// characters mostly repeat a line), and make an item of 32 bytes.
constexpr std::size_t kPrefixBytes = 24;
constexpr std::size_t kPrefixWords = kPrefixBytes / 8;

// The merge's parts per run: many, so that the workers end together; and
// the items each run offers at most for the pivots that cut the parts.
constexpr std::size_t kPartsPerRun = 16;
constexpr std::size_t kSamplesPerRun = 4 * kPartsPerRun;

// One text with the start of its order, as big-endian words so that
// integer comparison is memcmp order.
struct SortItem {
  // What a sorted run's item is to the one before it in the run, found
  // once the run is sorted; the merge reads it instead of asking again.
  enum class Neighbour : std::uint8_t { kNone, kSameClass, kNextClass };

  std::uint64_t words[kPrefixWords];
  std::uint16_t length;  // bytes of the prefix given
  Neighbour neighbour;
  std::uint32_t text;  // index among the texts
};

SortItem MakeSortItem(const Collator& collator, const TextDecoder& decoder,
                      std::string_view text, std::uint32_t index) {
  unsigned char bytes[kPrefixBytes] = {};
  std::size_t length = 0;
  if (const Collator::AsciiRanks* ranks = collator.PlainRanks()) {
    // ASCII is the same bytes in a text held raw and decoded, and any other
    // character begins with a byte above 0x7F in both, so the plain start
    // is read from the text as held.
    length = Collator::PlainStart(*ranks, text, kPrefixBytes);
    for (std::size_t i = 0; i < length; ++i)
      bytes[i] = (*ranks)[static_cast<unsigned char>(text[i])];
  } else {
    std::string scratch;
    const std::string key =
        collator.SortKeyPrefix(decoder.Decode(text, scratch), kPrefixBytes);
    length = std::min(key.size(), kPrefixBytes);
    std::memcpy(bytes, key.data(), length);
  }
  SortItem item;
  for (std::size_t w = 0; w < kPrefixWords; ++w) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b) word = (word << 8) | bytes[w * 8 + b];
    item.words[w] = word;
  }
  item.length = static_cast<std::uint16_t>(length);
  item.neighbour = SortItem::Neighbour::kNone;
  item.text = index;
  return item;
}

// The order of two items as far as their prefixes decide it: -1 or 1 when
// they differ within the bytes both were given, 0 when the prefixes cannot
// tell (equal as far as the shorter goes).
int ComparePrefixes(const SortItem& a, const SortItem& b) {
  const std::uint32_t common = std::min<std::uint32_t>(a.length, b.length);
  for (std::size_t w = 0; w < kPrefixWords; ++w) {
    if (a.words[w] == b.words[w]) continue;
    const auto first_diff = static_cast<std::uint32_t>(
        w * 8 + std::countl_zero(a.words[w] ^ b.words[w]) / 8);
    if (first_diff >= common) return 0;
    return a.words[w] < b.words[w] ? -1 : 1;
  }
  return 0;
}

int Sign(int order) { return (order > 0) - (order < 0); }

// How a worker asks the order of two items: what the prefixes decide, else
// the collator.
class Judge {
 public:
  Judge(const TextAt& texts, const TextDecoder& decoder,
        const Collator& collator)
      : texts_(texts), order_(decoder, collator) {}

  int Order(const SortItem& a, const SortItem& b) const {
    const int by_prefix = ComparePrefixes(a, b);
    if (by_prefix != 0) return by_prefix;
    // A sort asks about the same undecided pair again (the register's
    // lines that differ only in case), so the answers are kept, by pair.
    const bool swapped = a.text > b.text;
    const std::uint32_t low = swapped ? b.text : a.text;
    const std::uint32_t high = swapped ? a.text : b.text;
    const auto [answer, asked] =
        answers_.try_emplace(std::uint64_t{low} << 32 | high);
    if (asked) answer->second = Sign(order_.Compare(texts_(low), texts_(high)));
    return swapped ? -answer->second : answer->second;
  }

  bool Before(const SortItem& a, const SortItem& b) const {
    return Order(a, b) < 0;
  }
  auto Less() const {
    return
        [this](const SortItem& a, const SortItem& b) { return Before(a, b); };
  }

 private:
  const TextAt& texts_;
  const HeldTextOrder order_;
  // From a store of the judge's own: the workers would queue on the heap.
  mutable std::pmr::monotonic_buffer_resource answer_store_;
  mutable std::pmr::unordered_map<std::uint64_t, int> answers_{&answer_store_};
};

// Items [begin, end) of one sorted run.
struct Run {
  const SortItem* begin;
  const SortItem* end;
};

// Pivots that cut the merge of runs into parts: parts - 1 items in order,
// sampled from the runs at even spaces so that the parts come out of
// about one size.
std::vector<SortItem> PivotsOf(const std::vector<Run>& runs, std::size_t parts,
                               const Judge& judge) {
  std::vector<SortItem> samples;
  for (const Run& run : runs) {
    const auto size = static_cast<std::size_t>(run.end - run.begin);
    const std::size_t taken = std::min(size, kSamplesPerRun);
    for (std::size_t i = 0; i < taken; ++i)
      samples.push_back(run.begin[size * i / taken]);
  }
  std::sort(samples.begin(), samples.end(), judge.Less());
  std::vector<SortItem> pivots;
  for (std::size_t part = 1; part < parts; ++part)
    pivots.push_back(samples[samples.size() * part / parts]);
  return pivots;
}

// Merges part `part` of the runs into members, and appends where each of
// its classes begins to starts. The part holds, of every run, the items from
// the part's pivot (pivots[part - 1]) up to, not with, the next one: so a
// class of equal texts falls in one part whole, and the part's place among
// the members is after all items before its pivot.
void MergePart(const std::vector<Run>& runs,
               const std::vector<SortItem>& pivots, std::size_t part,
               const Judge& judge, std::uint32_t* members,
               std::vector<std::uint32_t>& starts) {
  // The part's items of each run, by their next item, the first on top.
  auto later = [&](const Run& a, const Run& b) {
    return judge.Before(*b.begin, *a.begin);
  };
  std::priority_queue<Run, std::vector<Run>, decltype(later)> heads(later);
  std::size_t member = 0;
  for (const Run& run : runs) {
    const SortItem* from =
        part == 0 ? run.begin
                  : std::lower_bound(run.begin, run.end, pivots[part - 1],
                                     judge.Less());
    const SortItem* to =
        part == pivots.size()
            ? run.end
            : std::lower_bound(from, run.end, pivots[part], judge.Less());
    member += static_cast<std::size_t>(from - run.begin);
    if (from != to) heads.push({from, to});
  }
  const SortItem* previous = nullptr;
  while (!heads.empty()) {
    Run run = heads.top();
    heads.pop();
    const SortItem& item = *run.begin++;
    if (run.begin != run.end) heads.push(run);
    bool next_class = true;
    if (previous != nullptr) {
      const bool run_neighbour =
          previous + 1 == &item && item.neighbour != SortItem::Neighbour::kNone;
      next_class = run_neighbour
                       ? item.neighbour == SortItem::Neighbour::kNextClass
                       : judge.Order(*previous, item) != 0;
    }
    if (next_class) starts.push_back(static_cast<std::uint32_t>(member));
    members[member++] = item.text;
    previous = &item;
  }
}

}  // namespace

int HeldTextOrder::Compare(std::string_view a, std::string_view b) const {
  // Texts held raw are equal exactly when their bytes are.
  if (a == b) return 0;
  if (!decoder_.Needs(a) && !decoder_.Needs(b)) return collator_.Compare(a, b);
  return collator_.Compare(decoder_.Decode(a, scratch_a_),
                           decoder_.Decode(b, scratch_b_));
}

CollationClasses GroupByCollation(Workers& workers, std::size_t count,
                                  const TextAt& texts,
                                  const TextDecoder& decoder,
                                  const Collator& collator,
                                  std::size_t run_texts) {
  run_texts = std::max<std::size_t>(run_texts, 1);
  // Each worker has a collator of its own: a collator serves one thread.
  auto clone = [&] { return collator.Clone(); };
  // Each run is made and sorted by the worker that takes it; the items are
  // not cleared first, so that a run's worker is the first to touch it.
  const std::unique_ptr<SortItem[]> items =
      std::make_unique_for_overwrite<SortItem[]>(count);
  workers.ForEachBlockWith<std::unique_ptr<Collator>>(
      count, run_texts, clone, [&](std::unique_ptr<Collator>& mine, Block run) {
        for (std::size_t i = run.begin; i < run.end; ++i) {
          const auto number = static_cast<std::uint32_t>(i);
          items[i] = MakeSortItem(*mine, decoder, texts(number), number);
        }
        const Judge judge(texts, decoder, *mine);
        std::sort(items.get() + run.begin, items.get() + run.end, judge.Less());
        for (std::size_t i = run.begin + 1; i < run.end; ++i)
          items[i].neighbour = judge.Order(items[i - 1], items[i]) == 0
                                   ? SortItem::Neighbour::kSameClass
                                   : SortItem::Neighbour::kNextClass;
      });
  std::vector<Run> runs;
  for (std::size_t begin = 0; begin < count; begin += run_texts)
    runs.push_back({items.get() + begin,
                    items.get() + std::min(count, begin + run_texts)});

  // The runs are merged straight into the classes, in parts at once: the
  // items themselves are not moved, nor is a buffer for them needed. A
  // single run is only walked for its classes.
  const std::size_t part_texts =
      std::max<std::size_t>(run_texts / kPartsPerRun, 1);
  const std::size_t parts =
      runs.size() > 1 ? (count + part_texts - 1) / part_texts : 1;
  const std::vector<SortItem> pivots =
      PivotsOf(runs, parts, Judge(texts, decoder, collator));
  CollationClasses classes;
  classes.members = std::make_unique_for_overwrite<std::uint32_t[]>(count);
  std::vector<std::vector<std::uint32_t>> part_starts(parts);
  workers.ForEachBlockWith<std::unique_ptr<Collator>>(
      parts, 1, clone, [&](std::unique_ptr<Collator>& mine, Block part) {
        MergePart(runs, pivots, part.begin, Judge(texts, decoder, *mine),
                  classes.members.get(), part_starts[part.begin]);
      });
  std::size_t class_count = 0;
  for (const std::vector<std::uint32_t>& starts : part_starts)
    class_count += starts.size();
  classes.starts.reserve(class_count + 1);
  for (const std::vector<std::uint32_t>& starts : part_starts)
    classes.starts.insert(classes.starts.end(), starts.begin(), starts.end());
  classes.starts.push_back(static_cast<std::uint32_t>(count));
  return classes;
}

}  // namespace ankieta
