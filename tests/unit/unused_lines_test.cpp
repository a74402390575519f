#include "tables/unused_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/workers.h"
#include "memory_env.h"
#include "platform/error.h"
#include "platform/platform.h"
#include "tables/collation_order.h"

namespace ankieta {
namespace {

// text with its ASCII letters in lower case.
std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// ASCII letters compared without case, everything else by byte; its sort
// key is the lower-cased text, so prefixes and full comparison agree the
// way the platform's collators do.
class FoldingCollator : public Collator {
 public:
  int Compare(std::string_view a, std::string_view b) const override {
    const std::string ka = Fold(a);
    const std::string kb = Fold(b);
    return ka < kb ? -1 : (ka == kb ? 0 : 1);
  }
  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    return Fold(text).substr(0, max_bytes);
  }
  std::unique_ptr<Collator> Clone() const override {
    return std::make_unique<FoldingCollator>();
  }
};

// The workers of every case: as many as the tests' Env reports, so that
// sets of more than a block take the many-worker paths.
Workers& TestWorkers() {
  static Workers workers(testing::MemoryEnv().ProcessorCount());
  return workers;
}

// A number no line has.
constexpr std::uint32_t kNoSuchNumber = 0xFFFFFFFFu;

// The texts of a list by their numbers.
TextAt NumberedIn(const std::vector<std::string_view>& texts) {
  return [&texts](std::uint32_t number) { return texts.at(number); };
}

// A set of the lines given, sorted; the set keeps views of them.
void AddAll(UnusedLines& lines, const std::vector<std::string_view>& input) {
  lines.Sort(TestWorkers(), input.size(), NumberedIn(input));
}
void AddAll(UnusedLines& lines, const std::vector<std::string>& input) {
  AddAll(lines, std::vector<std::string_view>(input.begin(), input.end()));
}
void AddAll(UnusedLines& lines, std::initializer_list<std::string_view> input) {
  AddAll(lines, std::vector<std::string_view>(input));
}

// Sweeps with a set of keys.
std::size_t RemoveWithKeys(UnusedLines& lines,
                           const std::vector<std::string>& keys) {
  const std::set<std::string, std::less<>> set(keys.begin(), keys.end());
  return lines.RemoveLinesWithInnerFieldsWhere(
      TestWorkers(),
      [&](std::string_view field) { return set.count(field) != 0; });
}

std::vector<std::string> Sorted(const UnusedLines& lines) {
  std::vector<std::string> result;
  for (std::string_view line : lines.SortedLines()) result.emplace_back(line);
  return result;
}

// Classes of equal texts as the texts' indices, each class's ascending, the
// classes in collation order.
using Classes = std::vector<std::vector<std::uint32_t>>;

// The classes of one direct sort by the collator alone.
Classes DirectClasses(const Collator& collator,
                      const std::vector<std::string>& texts) {
  std::vector<std::uint32_t> order(texts.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     return collator.Compare(texts[a], texts[b]) < 0;
                   });
  Classes classes;
  for (std::uint32_t text : order) {
    if (classes.empty() ||
        collator.Compare(texts[classes.back().front()], texts[text]) != 0)
      classes.emplace_back();
    classes.back().push_back(text);
  }
  for (std::vector<std::uint32_t>& members : classes)
    std::sort(members.begin(), members.end());
  return classes;
}

// The classes GroupByCollation gives, sorting runs of run_texts texts on
// the test workers and merging them.
Classes MergedClasses(const Collator& collator,
                      const std::vector<std::string>& texts,
                      std::size_t run_texts) {
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const CollationClasses grouped =
      GroupByCollation(TestWorkers(), views.size(), NumberedIn(views),
                       Utf8Decoder(), collator, run_texts);
  Classes classes;
  for (std::size_t c = 0; c + 1 < grouped.starts.size(); ++c) {
    classes.emplace_back(grouped.members.get() + grouped.starts[c],
                         grouped.members.get() + grouped.starts[c + 1]);
    std::sort(classes.back().begin(), classes.back().end());
  }
  return classes;
}

TEST(UnusedLinesTest, KeepsFirstOfEqualLinesInCollationOrder) {
  FoldingCollator collator;
  const std::vector<std::string> input = {"b\t1", "A\t2", "B\t1", "a\t2",
                                          "c",    "b\t1", "C"};
  UnusedLines lines(collator);
  AddAll(lines, input);
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(Sorted(lines), (std::vector<std::string>{"A\t2", "b\t1", "c"}));
}

TEST(UnusedLinesTest, RemoveFindsTheLineByCollation) {
  FoldingCollator collator;
  const std::vector<std::string> input = {"Alpha", "beta", "BETA", "gamma"};
  static const struct {
    const char* label;
    const char* text;
    bool removed;
    std::vector<std::string> left;
  } cases[] = {
      {"the kept line itself", "beta", true, {"Alpha", "gamma"}},
      {"a dropped duplicate", "BETA", true, {"Alpha", "gamma"}},
      {"a case variant never added", "ALPHA", true, {"beta", "gamma"}},
      {"a text equal to nothing", "delta", false, {"Alpha", "beta", "gamma"}},
      {"a text before every line", "", false, {"Alpha", "beta", "gamma"}},
  };
  for (const auto& c : cases) {
    UnusedLines lines(collator);
    AddAll(lines, input);
    EXPECT_EQ(lines.Remove(c.text), c.removed) << c.label;
    EXPECT_EQ(Sorted(lines), c.left) << c.label;
    EXPECT_FALSE(c.removed && lines.Remove(c.text)) << c.label << ": twice";
  }
}

// Removing in two steps removes what Remove removes: a line found by its
// number (a dropped duplicate included) takes its class out. Numbers never
// given find nothing.
TEST(UnusedLinesTest, RemoveInTwoStepsRemovesWhatRemoveRemoves) {
  FoldingCollator collator;
  const std::vector<std::string> input = {"Alpha", "beta", "BETA", "gamma"};
  static const struct {
    const char* label;
    std::size_t added;  // the index in input of the line looked up
    std::vector<std::string> left;
  } cases[] = {
      {"the kept line itself", 1, {"Alpha", "gamma"}},
      {"a dropped duplicate", 2, {"Alpha", "gamma"}},
      {"a line alone in its class", 3, {"Alpha", "beta"}},
  };
  for (const auto& c : cases) {
    UnusedLines lines(collator);
    AddAll(lines, input);
    EXPECT_FALSE(lines.FindNumbered(4)) << c.label;
    EXPECT_FALSE(lines.FindNumbered(kNoSuchNumber)) << c.label;
    const std::optional<std::uint32_t> found =
        lines.FindNumbered(static_cast<std::uint32_t>(c.added));
    ASSERT_TRUE(found) << c.label;
    EXPECT_TRUE(lines.RemoveFound(*found)) << c.label;
    EXPECT_FALSE(lines.RemoveFound(*found)) << c.label << ": twice";
    EXPECT_EQ(Sorted(lines), c.left) << c.label;
  }
}

// Many numbers at once remove what the two steps remove one by one: a class
// named twice (through a dropped duplicate too) goes once, and the numbers
// never given come back, their lines left.
TEST(UnusedLinesTest, RemovingManyNumberedLinesRemovesWhatTheTwoStepsRemove) {
  FoldingCollator collator;
  UnusedLines lines(collator);
  AddAll(lines, {"Alpha", "beta", "BETA", "gamma"});
  const std::vector<std::uint32_t> numbers = {2, 4, 1, kNoSuchNumber, 2};
  EXPECT_EQ(lines.RemoveNumberedLines(TestWorkers(), numbers),
            (std::vector<std::uint32_t>{4, kNoSuchNumber}));
  EXPECT_EQ(Sorted(lines), (std::vector<std::string>{"Alpha", "gamma"}));
  EXPECT_EQ(lines.size(), 2u);
}

// The set is made and sorted once, then only shrinks: before, its calls
// are refused, and a second Sort changes nothing.
TEST(UnusedLinesTest, PhasesAreKeptApart) {
  FoldingCollator collator;
  UnusedLines lines(collator);
  EXPECT_THROW(lines.size(), std::logic_error);
  EXPECT_THROW(lines.Remove("b"), std::logic_error);
  EXPECT_THROW(lines.FindNumbered(0), std::logic_error);
  EXPECT_FALSE(lines.sorted());
  AddAll(lines, {"b"});
  EXPECT_TRUE(lines.sorted());
  AddAll(lines, {"c"});
  EXPECT_EQ(Sorted(lines), (std::vector<std::string>{"b"}));
}

TEST(UnusedLinesTest, RemovesLinesHoldingKeyBetweenTabs) {
  FoldingCollator collator;
  static const struct {
    const char* label;
    const char* line;
    const char* key;
    bool removed;
  } cases[] = {
      {"inner field", "N1\tK\t2024", "K", true},
      {"first field has no tab before it", "K\tx\t2024", "K", false},
      {"last field has no tab after it", "N1\tx\tK", "K", false},
      {"part of a field", "N1\tKK\t2024", "K", false},
      {"case differs", "N1\tk\t2024", "K", false},
      {"blanks kept in the field", "N1\t K \t2024", "K", false},
      {"blanks in the key", "N1\t K \t2024", " K ", true},
      {"empty key, adjacent tabs", "N1\t\t2024", "", true},
      {"empty key, no empty inner field", "\tN1\t2024\t", "", false},
      {"one tab only", "N1\tK", "K", false},
  };
  for (const auto& c : cases) {
    UnusedLines lines(collator);
    AddAll(lines, {c.line, "other\tline\there"});
    EXPECT_EQ(RemoveWithKeys(lines, {c.key}), c.removed ? 1u : 0u) << c.label;
    EXPECT_EQ(lines.size(), c.removed ? 1u : 2u) << c.label;
  }
}

TEST(UnusedLinesTest, InnerFieldRemovalSeesEarlierRemovals) {
  FoldingCollator collator;
  UnusedLines lines(collator);
  AddAll(lines, {"1\tK\ta", "2\tK\tb", "3\tL\tc", "4\tK\tL\td"});
  EXPECT_TRUE(lines.Remove("2\tk\tB"));
  EXPECT_EQ(RemoveWithKeys(lines, {"K"}), 2u);
  EXPECT_EQ(RemoveWithKeys(lines, {"K"}), 0u);
  EXPECT_EQ(RemoveWithKeys(lines, {"L"}), 1u);
  EXPECT_EQ(lines.size(), 0u);
  EXPECT_FALSE(lines.Remove("3\tL\tc"));
}

// A sweep must remove what the literal rule removes: lines containing tab,
// key, tab.
TEST(UnusedLinesTest, ManyKeysOverManyLinesRemoveWhatTheRuleRemoves) {
  // A county's sweep: tens of thousands of lines and a key for a good part
  // of them, tested in halves at once. Keys sit first, inner and last in
  // their lines; only the inner ones count, in either half.
  FoldingCollator collator;
  UnusedLines lines(collator);
  std::vector<std::string> input;
  for (int i = 0; i < 50000; ++i) {
    const std::string key = "K" + std::to_string(i);
    switch (i % 4) {
      case 0:
        input.push_back(std::to_string(i) + "\t" + key + "\tx");
        break;
      case 1:
        input.push_back(key + "\t" + std::to_string(i) + "\tx");
        break;
      case 2:
        input.push_back(std::to_string(i) + "\tx\t" + key);
        break;
      default:
        input.push_back(std::to_string(i) + "\tx\t" + key + "\t");
        break;
    }
  }
  AddAll(lines, input);
  std::vector<std::string> keys;
  for (int i = 0; i < 50000; i += 2) keys.push_back("K" + std::to_string(i));
  keys.push_back("x");  // the middle field of lines 1, 2 and 3 of four
  // The rule by hand: a line goes when a key stands between two tabs.
  const std::set<std::string> key_set(keys.begin(), keys.end());
  std::vector<std::string> model;
  for (const std::string& line : input) {
    bool hit = false;
    std::size_t tab = line.find('\t');
    while (tab != std::string::npos && !hit) {
      const std::size_t next = line.find('\t', tab + 1);
      if (next == std::string::npos) break;
      hit = key_set.count(line.substr(tab + 1, next - tab - 1)) != 0;
      tab = next;
    }
    if (!hit) model.push_back(line);
  }
  EXPECT_EQ(input.size() - model.size(), RemoveWithKeys(lines, keys));
  EXPECT_EQ(model.size(), lines.size());
  std::vector<std::string> left = Sorted(lines);
  std::sort(left.begin(), left.end());
  std::sort(model.begin(), model.end());
  EXPECT_EQ(left, model);
}

TEST(UnusedLinesTest, EverySearchRemovesWhatTheRuleRemoves) {
  const char* const fields[] = {"", "k", "K", "kk", "k k", " k", "1", "x"};
  std::mt19937 random(7);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 200; ++round) {
    FoldingCollator collator;
    UnusedLines lines(collator);
    std::vector<std::string> input, model;
    const std::size_t count = 1 + pick(40);
    for (std::size_t i = 0; i < count; ++i) {
      std::string line = std::to_string(i);  // keeps lines unequal
      for (std::size_t f = pick(5); f > 0; --f)
        line += std::string("\t") + fields[pick(std::size(fields))];
      input.push_back(line);
    }
    AddAll(lines, input);
    model = input;
    std::string trace;
    for (int step = 0; step < 6; ++step) {
      std::vector<std::string> keys;
      for (std::size_t n = step % 3 == 2 ? pick(6) : 1; n > 0; --n)
        keys.push_back(fields[pick(std::size(fields))]);
      std::size_t expected = 0;
      for (const std::string& key : keys) {
        trace += "[" + key + "]";
        const auto before = model.size();
        std::erase_if(model, [&](const std::string& line) {
          return line.find("\t" + key + "\t") != std::string::npos;
        });
        expected += before - model.size();
      }
      trace += " ";
      const std::size_t removed = RemoveWithKeys(lines, keys);
      ASSERT_EQ(removed, expected) << "round " << round << ": " << trace;
    }
    std::sort(model.begin(), model.end());
    std::vector<std::string> left = Sorted(lines);
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left, model) << "round " << round << ": " << trace;
  }
}

// ---- Agreement with the platform's collator --------------------------------

// Pieces that collations treat in surprising ways: case, Polish and other
// accents, characters a collation ignores, controls, fullwidth forms,
// precomposed and combining spellings of one letter, expansions.
const char* const kPieces[] = {
    "a",
    "A",
    "b",
    "B",
    "z",
    "Z",
    "\xC4\x85" /* ą */,
    "\xC4\x84" /* Ą */,
    "a\xCC\xA8" /* a + combining ogonek */,
    "\xC5\x82" /* ł */,
    "\xC5\x81" /* Ł */,
    "l",
    "L",
    "\xC3\xB3" /* ó */,
    "o\xCC\x81" /* o + ́ */,
    "\xC3\xA9" /* é */,
    "\xC3\xA8" /* è */,
    "\xC3\x9F" /* ß */,
    "ss",
    "SS",
    "\xEF\xBC\xA1" /* fullwidth A */,
    "\xEF\xBD\x81" /* fullwidth a */,
    "\xC2\xAD" /* soft hyphen */,
    "\xE2\x80\x8D" /* zero-width joiner */,
    "\x01",
    "\x1F",
    "\t",
    " ",
    "-",
    "'",
    "\xE2\x80\x99" /* right single quotation mark */,
    ".",
    "0",
    "1",
    "9",
    "\xC5\xBC" /* ż */,
    "\xC5\xBB" /* Ż */,
    "\xC5\xBA" /* ź */,
    "\xC3\xBC" /* ü */,
    "ue",
    "\xEF\xAC\x80" /* ligature ff */,
    "ff",
    "\xC2\xA0" /* no-break space */,
};

std::string RandomText(std::mt19937& random, std::size_t max_pieces) {
  std::uniform_int_distribution<std::size_t> length(0, max_pieces);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string text;
  for (std::size_t n = length(random); n > 0; --n)
    text += kPieces[piece(random)];
  return text;
}

// Lines that share long starts (longer than any short key prefix), plain
// ASCII or not, differ late or only in spelling, and repeat exactly or in
// another case.
std::vector<std::string> AdversarialLines(std::mt19937& random,
                                          std::size_t count) {
  const std::string long_starts[] = {
      "P.1201.2024.\xC5\x81\xC3\xB3"
      "d\xC5\xBA Wielka Pracownia Geodezyjna ",
      "P.1201.2024.99882\tGKN.6640.1201.2024\t",
      "P.1201.2024.9988",
      "P.1201.2024.",
  };
  std::uniform_int_distribution<std::size_t> which_start(
      0, std::size(long_starts) - 1);
  std::vector<std::string> lines;
  std::uniform_int_distribution<int> kind(0, 9);
  while (lines.size() < count) {
    const int k = kind(random);
    if (k <= 1 && !lines.empty()) {
      // A copy of an earlier line, byte for byte or in other case.
      std::string copy = lines[std::uniform_int_distribution<std::size_t>(
          0, lines.size() - 1)(random)];
      if (k == 1)
        for (char& c : copy)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      lines.push_back(copy);
    } else if (k <= 5) {
      lines.push_back(long_starts[which_start(random)] + RandomText(random, 4));
    } else {
      lines.push_back(RandomText(random, 6));
    }
  }
  return lines;
}

// The direct rule: sort by the collator alone, keeping the order of adding
// among equal lines, and keep the first of each run of equal lines.
std::vector<std::string> DirectSortedSet(
    const Collator& collator, const std::vector<std::string>& lines) {
  std::vector<std::string> sorted = lines;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const std::string& a, const std::string& b) {
                     return collator.Compare(a, b) < 0;
                   });
  std::vector<std::string> kept;
  for (const std::string& line : sorted)
    if (kept.empty() || collator.Compare(kept.back(), line) != 0)
      kept.push_back(line);
  return kept;
}

TEST(UnusedLinesTest, AgreesWithThePlatformCollatorOnAdversarialText) {
  const std::unique_ptr<Collator> collator = Env::Default().NewCollator();
  for (std::size_t count : {50u, 700u, 3000u, 30000u}) {
    std::mt19937 random(static_cast<unsigned>(count));
    const std::vector<std::string> input = AdversarialLines(random, count);
    UnusedLines lines(*collator);
    AddAll(lines, input);
    std::vector<std::string> expected = DirectSortedSet(*collator, input);
    ASSERT_EQ(Sorted(lines), expected) << count << " lines";
    // Sorted in many runs and merged, the lines fall in the same classes.
    ASSERT_EQ(MergedClasses(*collator, input, 1 + count / 40),
              DirectClasses(*collator, input))
        << count << " lines in runs";

    // Removing added lines, their case variants and strangers finds what a
    // search by the collator finds.
    std::uniform_int_distribution<std::size_t> pick(0, input.size() - 1);
    for (int n = 0; n < 200; ++n) {
      std::string text =
          n % 3 == 2 ? RandomText(random, 5) : input[pick(random)];
      if (n % 3 == 1)
        for (char& c : text)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      auto equal = std::find_if(expected.begin(), expected.end(),
                                [&](const std::string& kept) {
                                  return collator->Compare(kept, text) == 0;
                                });
      const bool present = equal != expected.end();
      if (present) expected.erase(equal);
      ASSERT_EQ(lines.Remove(text), present) << count << " lines, " << text;
    }
    EXPECT_EQ(Sorted(lines), expected) << count << " lines";
  }
}

// Ranks plain ASCII as its case-folded bytes; a character followed by a
// combining ring (U+030A) sorts after all of ASCII, as "å" does in Danish:
// the context that the plain start of a text leaves out.
class RankingCollator : public Collator {
 public:
  RankingCollator() {
    for (int c = 0x20; c < 0x7F; ++c)
      ranks_[c] = static_cast<std::uint8_t>(std::tolower(c) - 0x1F);
  }
  int Compare(std::string_view a, std::string_view b) const override {
    return Key(a).compare(Key(b));
  }
  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    return Key(text).substr(0, max_bytes);
  }
  const AsciiRanks* PlainRanks() const override { return &ranks_; }
  std::unique_ptr<Collator> Clone() const override {
    return std::make_unique<RankingCollator>();
  }

 private:
  static std::string Key(std::string_view text) {
    std::string key;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80 && text.substr(i + 1, 2) == "\xCC\x8A") {
        key += '\x7F';
        i += 2;
      }
      key += static_cast<char>(std::tolower(c));
    }
    return key;
  }
  AsciiRanks ranks_{};
};

// Sets of random lines, each one of starts followed by up to five of
// pieces (seeded by the count, so a failure repeats), are ordered as a
// direct sort by collator orders them, also when sorted in runs of 64 and
// merged.
template <std::size_t kStarts, std::size_t kPieces>
void ExpectOrderedAsDirectly(const Collator& collator,
                             const char* const (&starts)[kStarts],
                             const char* const (&pieces)[kPieces]) {
  for (std::size_t count : {500u, 25000u}) {
    std::mt19937 random(static_cast<unsigned>(count));
    std::uniform_int_distribution<std::size_t> piece(0, kPieces - 1);
    std::uniform_int_distribution<std::size_t> start(0, kStarts - 1);
    std::uniform_int_distribution<int> length(0, 5);
    std::vector<std::string> input;
    while (input.size() < count) {
      std::string line = starts[start(random)];
      for (int n = length(random); n > 0; --n) line += pieces[piece(random)];
      input.push_back(line);
    }
    UnusedLines lines(collator);
    AddAll(lines, input);
    EXPECT_EQ(Sorted(lines), DirectSortedSet(collator, input))
        << count << " lines";
    EXPECT_EQ(MergedClasses(collator, input, 64),
              DirectClasses(collator, input))
        << count << " lines in runs";
  }
}

TEST(UnusedLinesTest, PlainStartsOrderAsTheCollatorDoes) {
  const RankingCollator collator;
  const char* const pieces[] = {"a", "A", "b",        "z",
                                ".", "1", "\xCC\x8A", "\xC4\x85"};
  // Starts that ranks order, long and short, and that they leave to the
  // collator (a ring within the start, a non-ASCII letter after it).
  const char* const starts[] = {"P.1201.2024.99882-", "P.1201.2024.9988",
                                "P.1201.\xC4\x85", ""};
  ExpectOrderedAsDirectly(collator, starts, pieces);
}

// Sort keys coarser than its comparison: a key leaves out hyphens and
// folds ASCII case, and texts with equal keys are told apart by their
// case-folded bytes, hyphens included, as the system's comparison does on
// Windows. It gives no ranks, so texts are ordered by key prefixes, and
// where those are equal only Compare decides.
class CoarseKeyCollator : public Collator {
 public:
  int Compare(std::string_view a, std::string_view b) const override {
    const int by_keys = Key(a).compare(Key(b));
    if (by_keys != 0) return by_keys;
    return Fold(a).compare(Fold(b));
  }
  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    return Key(text).substr(0, max_bytes);
  }
  std::unique_ptr<Collator> Clone() const override {
    return std::make_unique<CoarseKeyCollator>();
  }

 private:
  static std::string Key(std::string_view text) {
    std::string key = Fold(text);
    std::erase(key, '-');
    return key;
  }
};

TEST(UnusedLinesTest, TiesOfCoarseKeysKeepTheCollatorsOrder) {
  const CoarseKeyCollator collator;
  // Long starts that tie beyond any prefix, short ones, and texts that
  // differ only in hyphens or case.
  const char* const pieces[] = {"a", "A", "b", "-", "1", ".", "\xC4\x85"};
  const char* const starts[] = {"P.1201.2024.99882.GKN.6640.1201.2024.",
                                "P.1201.2024.9988", "P-1201", ""};
  ExpectOrderedAsDirectly(collator, starts, pieces);
}

// ---- The merge of sorted runs ----------------------------------------------

// Lines as the cases below make them.
using LineMaker = std::vector<std::string> (*)();

// A text in three spellings that compare equal.
std::string Spelled(const std::string& text, std::size_t spelling) {
  std::string spelled = text;
  for (std::size_t i = 0; i < spelled.size(); ++i)
    if ((spelling + i) % 3 == 0)
      spelled[i] = static_cast<char>(
          std::toupper(static_cast<unsigned char>(spelled[i])));
  return spelled;
}

// Sorted in runs and merged, the texts fall in the classes of one sort, in
// its order: classes of equal lines cross the cuts between runs and between
// the merge's parts, pivots are equal, and there are more workers than
// lines. Both ways of making prefixes (sort keys; ranks) are taken.
TEST(GroupByCollationTest, MergedRunsGiveTheClassesOfOneSort) {
  static const struct {
    const char* label;
    LineMaker lines;
    std::size_t run_texts;
  } cases[] = {
      {"neighbours in the input straddle every cut between runs",
       [] {
         std::vector<std::string> lines;
         for (std::size_t i = 0; i < 200; ++i)
           lines.push_back(Spelled("line " + std::to_string(i / 3), i));
         return lines;
       },
       4},
      {"every class in every run",
       [] {
         std::vector<std::string> lines;
         for (std::size_t i = 0; i < 300; ++i)
           lines.push_back(Spelled("key " + std::to_string(i % 7), i));
         return lines;
       },
       5},
      {"one class only: every pivot is equal",
       [] {
         std::vector<std::string> lines;
         for (std::size_t i = 0; i < 500; ++i)
           lines.push_back(Spelled("same", i));
         return lines;
       },
       16},
      {"many equal lines among strangers",
       [] {
         std::vector<std::string> lines;
         for (std::size_t i = 0; i < 1000; ++i)
           lines.push_back(i % 10 == 0 ? "u" + std::to_string(i)
                                       : Spelled("dup", i));
         return lines;
       },
       8},
      {"random short lines of few pieces",
       [] {
         const char* const pieces[] = {"a", "A", "b", "B", "-", "1"};
         std::mt19937 random(11);
         std::uniform_int_distribution<std::size_t> piece(0, 5);
         std::uniform_int_distribution<int> length(0, 4);
         std::vector<std::string> lines;
         for (std::size_t i = 0; i < 2000; ++i) {
           std::string line;
           for (int n = length(random); n > 0; --n)
             line += pieces[piece(random)];
           lines.push_back(line);
         }
         return lines;
       },
       3},
      {"fewer lines than workers",
       [] {
         return std::vector<std::string>{"b", "A", "a"};
       },
       1},
      {"one line", [] { return std::vector<std::string>{"x"}; }, 1},
      {"no line", [] { return std::vector<std::string>(); }, 1},
  };
  const FoldingCollator folding;
  const RankingCollator ranking;
  for (const auto& c : cases) {
    const std::vector<std::string> lines = c.lines();
    for (const Collator* collator : {static_cast<const Collator*>(&folding),
                                     static_cast<const Collator*>(&ranking)}) {
      const char* by = collator == &folding ? "by keys" : "by ranks";
      EXPECT_EQ(MergedClasses(*collator, lines, c.run_texts),
                DirectClasses(*collator, lines))
          << c.label << ", " << by;
    }
  }
}

// Fails on one text, as a platform's collator may: when making its sort
// key, or when comparing it.
class FailingCollator : public FoldingCollator {
 public:
  static constexpr std::string_view kBad = "P.1201.2024.99882.GKN.6640.bad";
  explicit FailingCollator(bool in_keys) : in_keys_(in_keys) {}
  int Compare(std::string_view a, std::string_view b) const override {
    if (!in_keys_ && (a == kBad || b == kBad)) throw Error("collation failed");
    return FoldingCollator::Compare(a, b);
  }
  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    if (in_keys_ && text == kBad) throw Error("collation failed");
    return FoldingCollator::SortKeyPrefix(text, max_bytes);
  }
  std::unique_ptr<Collator> Clone() const override {
    return std::make_unique<FailingCollator>(in_keys_);
  }

 private:
  bool in_keys_;
};

// The collator fails in one run, on whichever worker sorts it: the error
// reaches the caller.
TEST(GroupByCollationTest, ACollatorFailingInOneRunFailsTheGrouping) {
  // The lines share a start longer than a prefix, so that sorting them
  // asks the collator.
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i)
    lines.push_back("P.1201.2024.99882.GKN.6640." + std::to_string(i));
  lines[123] = FailingCollator::kBad;
  for (const bool in_keys : {true, false}) {
    const FailingCollator collator(in_keys);
    std::string error = "(no error)";
    try {
      MergedClasses(collator, lines, 8);
    } catch (const Error& e) {
      error = e.message();
    }
    EXPECT_EQ(error, "collation failed") << (in_keys ? "keys" : "comparing");
  }
}

}  // namespace
}  // namespace ankieta
