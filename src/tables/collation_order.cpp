#include "tables/collation_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/parallel.h"

namespace ankieta {

namespace {

// Asking the collator about each pair of a million lines is what costs. So
// every text gets a short prefix of its order that memcmp compares
// (byte-identical texts are equal without asking): the prefixes order most
// pairs. The prefix is the ranks of the text's plain ASCII start where the
// collator gives ranks and the start is long enough to tell texts apart
// (register lines start with a number such as P.1006.2024.1), else the
// start of the text's sort key. Pairs that the prefixes leave undecided go
// to the ranks of the whole plain starts, then, where the collator makes
// whole keys cheaply, to those, and only then to its full comparison.
// 24 bytes tell a register's lines apart as well as 32 do (in the
// benchmark's county, the lines that share their first 24 characters share
// their first 32 too: they repeat a line), and make an item of 32 bytes, so
// the sort moves a fifth less and a county's items take 8 MB less.
constexpr std::size_t kPrefixBytes = 24;
constexpr std::size_t kPrefixWords = kPrefixBytes / 8;
constexpr std::size_t kShortestRankedStart = 16;

// One text with the start of its order, as big-endian words so that
// integer comparison is memcmp order.
struct SortItem {
  std::uint64_t words[kPrefixWords];
  std::uint32_t prefix;  // bytes of the prefix given, and its kind
  std::uint32_t text;    // index among the texts
};

// Marks a prefix of ranks in SortItem::prefix; ranks and key bytes do not
// compare with each other.
constexpr std::uint32_t kRanked = std::uint32_t{1} << 31;

SortItem MakeSortItem(const Collator& collator, const TextDecoder& decoder,
                      std::string_view text, std::uint32_t index) {
  SortItem item{};
  unsigned char bytes[kPrefixBytes] = {};
  std::size_t length = 0;
  const Collator::AsciiRanks* ranks = collator.PlainRanks();
  // The plain start as far as a prefix holds it. ASCII is the same bytes in
  // a text held raw and decoded, and any other character begins with a byte
  // above 0x7F in both, so the plain start is read from the text as held.
  const std::size_t plain =
      ranks != nullptr ? Collator::PlainStart(*ranks, text, kPrefixBytes) : 0;
  if (ranks != nullptr &&
      (plain >= kShortestRankedStart || plain == text.size())) {
    for (std::size_t i = 0; i < plain; ++i)
      bytes[i] = (*ranks)[static_cast<unsigned char>(text[i])];
    length = plain;
    item.prefix = kRanked;
  } else {
    std::string scratch;
    const std::string key =
        collator.SortKeyPrefix(decoder.Decode(text, scratch), kPrefixBytes);
    length = std::min(key.size(), kPrefixBytes);
    std::memcpy(bytes, key.data(), length);
  }
  for (std::size_t w = 0; w < kPrefixWords; ++w) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b) word = (word << 8) | bytes[w * 8 + b];
    item.words[w] = word;
  }
  item.prefix |= static_cast<std::uint32_t>(length);
  item.text = index;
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

// Whole sort keys of texts whose prefixes tie, made when first asked for
// and kept, since a text among ties meets several of them. Each thread has
// a store of its own, for its half's sort and then its part of the merge.
class TieKeys {
 public:
  const std::string& Of(std::uint32_t text, std::string_view value,
                        const TextDecoder& decoder, const Collator& collator) {
    const auto found = made_.find(text);
    if (found != made_.end()) return found->second;
    std::string scratch;
    return made_.emplace(text, collator.SortKey(decoder.Decode(value, scratch)))
        .first->second;
  }

 private:
  std::unordered_map<std::uint32_t, std::string> made_;
};

// How one thread asks the order of two items: what the prefixes decide,
// then the ranks of the whole plain starts (a prefix holds only the first
// few characters of a start, and a register's lines that share a number,
// so their first 24 characters, mostly differ soon after, still within
// it), then, where the collator settles ties by keys, the whole keys, and
// the collator's own comparison last (where whole keys are equal it still
// judges).
class Judge {
 public:
  Judge(const std::vector<std::string_view>& texts, const TextDecoder& decoder,
        const Collator& collator, TieKeys* keys)
      : texts_(texts),
        decoder_(decoder),
        collator_(collator),
        ranks_(collator.PlainRanks()),
        keys_(collator.KeysSettleTies() ? keys : nullptr) {}

  int Order(const SortItem& a, const SortItem& b) const {
    const int by_prefix = ComparePrefixes(a, b);
    if (by_prefix != 0) return by_prefix;
    const std::string_view text_a = texts_[a.text];
    const std::string_view text_b = texts_[b.text];
    if (text_a == text_b) return 0;
    if (ranks_ != nullptr) {
      const int by_ranks = Collator::RankOrder(*ranks_, text_a, text_b);
      if (by_ranks != 0) return by_ranks;
    }
    if (keys_ != nullptr) {
      const int by_keys =
          keys_->Of(a.text, text_a, decoder_, collator_)
              .compare(keys_->Of(b.text, text_b, decoder_, collator_));
      if (by_keys != 0) return by_keys < 0 ? -1 : 1;
    }
    return CompareHeld(text_a, text_b, decoder_, collator_);
  }

  bool Before(const SortItem& a, const SortItem& b) const {
    return Order(a, b) < 0;
  }

 private:
  const std::vector<std::string_view>& texts_;
  const TextDecoder& decoder_;
  const Collator& collator_;
  const Collator::AsciiRanks* ranks_;
  TieKeys* keys_;
};

// Merges the sorted runs [a, a_end) and [b, b_end) into members from
// member on, equal texts next to each other, as a stable merge orders them,
// and appends where each class begins to starts.
void MergeClasses(const SortItem* a, const SortItem* a_end, const SortItem* b,
                  const SortItem* b_end, const Judge& judge,
                  std::uint32_t* members, std::uint32_t member,
                  std::vector<std::uint32_t>& starts) {
  const SortItem* previous = nullptr;
  while (a != a_end || b != b_end) {
    const bool from_a = b == b_end || (a != a_end && !judge.Before(*b, *a));
    const SortItem& item = from_a ? *a++ : *b++;
    if (previous == nullptr || judge.Order(*previous, item) != 0)
      starts.push_back(member);
    members[member++] = item.text;
    previous = &item;
  }
}

}  // namespace

int CompareHeld(std::string_view a, std::string_view b,
                const TextDecoder& decoder, const Collator& collator) {
  // Texts held raw are equal exactly when their bytes are.
  if (a == b) return 0;
  if (!decoder.Needs(a) && !decoder.Needs(b)) return collator.Compare(a, b);
  // Each thread decodes into buffers of its own, reused from call to call.
  thread_local std::string scratch_a;
  thread_local std::string scratch_b;
  return collator.Compare(decoder.Decode(a, scratch_a),
                          decoder.Decode(b, scratch_b));
}

CollationClasses GroupByCollation(const std::vector<std::string_view>& texts,
                                  const TextDecoder& decoder,
                                  const Collator& collator) {
  // Each half gets its prefixes and is sorted on its own thread, with a
  // collator of its own (a collator serves one thread at a time); the
  // halves are then merged on both threads.
  const bool parallel = texts.size() >= kTwoThreadsThreshold;
  const std::unique_ptr<Collator> clone =
      parallel ? collator.Clone() : std::unique_ptr<Collator>();
  // Every item is made by its half's thread, so the memory is not cleared
  // first: its first touch is shared by both.
  const std::size_t count = texts.size();
  const std::unique_ptr<SortItem[]> items =
      std::make_unique_for_overwrite<SortItem[]>(count);
  // Where the second half begins: the halves are sorted apart, then merged.
  const std::size_t middle = HalfOf(count, 1).begin;
  TieKeys keys[2];
  auto collator_of = [&](int half) -> const Collator& {
    return half == 1 && clone ? *clone : collator;
  };
  RunBothHalves(parallel, [&](int half) {
    const Collator& mine = collator_of(half);
    const HalfRange range = HalfOf(count, half);
    for (std::size_t i = range.begin; i < range.end; ++i)
      items[i] =
          MakeSortItem(mine, decoder, texts[i], static_cast<std::uint32_t>(i));
    const Judge judge(texts, decoder, mine, &keys[half]);
    std::sort(items.get() + range.begin, items.get() + range.end,
              [&](const SortItem& a, const SortItem& b) {
                return judge.Before(a, b);
              });
  });

  // The halves are merged straight into the classes: the items themselves
  // are not moved, nor is a buffer for half of them needed (for a county,
  // 20 MB of fresh memory). The merge is shared too: the texts that order
  // before the first half's middle item go to one thread, the rest to the
  // other, and each half is cut where that item would go in it, so that no
  // class of equal texts is cut in two.
  const SortItem* const first = items.get();
  const SortItem* const second = first + middle;
  const SortItem* const end = first + count;
  const SortItem* first_cut = second;
  const SortItem* second_cut = second;
  if (middle > 0) {
    const Judge judge(texts, decoder, collator, &keys[0]);
    auto before = [&](const SortItem& a, const SortItem& b) {
      return judge.Before(a, b);
    };
    const SortItem& pivot = first[middle / 2];
    first_cut = std::lower_bound(first, second, pivot, before);
    second_cut = std::lower_bound(second, end, pivot, before);
  }
  const auto lower_count =
      static_cast<std::uint32_t>((first_cut - first) + (second_cut - second));
  CollationClasses classes;
  // Each thread is the first to touch its part of the members.
  classes.members = std::make_unique_for_overwrite<std::uint32_t[]>(count);
  classes.starts.reserve(count + 1);
  std::vector<std::uint32_t> upper_starts;
  RunBothHalves(parallel, [&](int half) {
    const Judge judge(texts, decoder, collator_of(half), &keys[half]);
    if (half == 0) {
      MergeClasses(first, first_cut, second, second_cut, judge,
                   classes.members.get(), 0, classes.starts);
    } else {
      upper_starts.reserve(count - lower_count);
      MergeClasses(first_cut, second, second_cut, end, judge,
                   classes.members.get(), lower_count, upper_starts);
    }
  });
  classes.starts.insert(classes.starts.end(), upper_starts.begin(),
                        upper_starts.end());
  classes.starts.push_back(static_cast<std::uint32_t>(count));
  return classes;
}

}  // namespace ankieta
