// The set of unused register lines against a plain model of its rules: a
// list kept sorted by the collator's Compare, where a text equal to one
// present is not added and removal finds the equal text. Lines are added
// first and sorted, as the register reader does, then removed one by one
// and swept by inner fields, as the run does; the order and content must agree
// throughout. The lines added are also sorted in small runs on several
// workers and merged: their classes must be the model's, in its order.
//
// Texts are drawn from a small alphabet (letters in both cases, Polish
// letters, accents, tabs, spaces) so that equal-but-different texts and
// shared fields are common.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "tables/collation_order.h"
#include "tables/unused_lines.h"

using namespace ankieta;

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // A text over the alphabet, mostly short, now and then long enough to
  // pass the sort-key prefix and the longest key; tabs only when allowed.
  std::string Text(bool tabs) {
    static const char* const kLetters[] = {"a",
                                           "A",
                                           "b",
                                           "B",
                                           "\t",
                                           "\t",
                                           " ",
                                           "\xC5\x82" /* ł */,
                                           "\xC5\x81" /* Ł */,
                                           "e",
                                           "\xC3\xA9" /* é */,
                                           "E",
                                           "1",
                                           "-",
                                           "x",
                                           "X"};
    const std::uint8_t pick = Byte();
    const int length = pick >= 248 ? 100 + (pick - 248) * 15 : pick % 10;
    std::string text;
    for (int i = 0; i < length; ++i) {
      const char* letter = kLetters[Byte() % 16];
      if (!tabs && letter[0] == '\t') letter = "y";
      text += letter;
    }
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class Model {
 public:
  explicit Model(const Collator& collator) : collator_(collator) {}

  void Add(std::string_view line) {
    if (Find(line) != lines_.end()) return;
    auto at = std::upper_bound(lines_.begin(), lines_.end(), line,
                               [&](std::string_view a, std::string_view b) {
                                 return collator_.Compare(a, b) < 0;
                               });
    lines_.insert(at, line);
  }

  bool Remove(std::string_view text) {
    auto found = Find(text);
    if (found == lines_.end()) return false;
    lines_.erase(found);
    return true;
  }

  std::size_t RemoveInner(const std::vector<std::string_view>& keys) {
    const std::size_t before = lines_.size();
    std::erase_if(lines_, [&](std::string_view line) {
      for (std::string_view key : keys) {
        const std::string needle = "\t" + std::string(key) + "\t";
        if (line.find(needle) != std::string_view::npos) return true;
      }
      return false;
    });
    return before - lines_.size();
  }

  const std::vector<std::string_view>& lines() const { return lines_; }

 private:
  std::vector<std::string_view>::iterator Find(std::string_view text) {
    return std::find_if(lines_.begin(), lines_.end(), [&](std::string_view l) {
      return collator_.Compare(l, text) == 0;
    });
  }

  const Collator& collator_;
  std::vector<std::string_view> lines_;
};

// Grouped in runs of run_texts, the texts added fall in the model's classes:
// the first added of each class is the model's line, and every other
// member equals it.
void SameClasses(Workers& workers, const Collator& collator,
                 const std::deque<std::string>& texts, std::size_t run_texts,
                 const Model& model) {
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const CollationClasses classes = GroupByCollation(
      workers, views.size(),
      [&](std::uint32_t number) { return views[number]; }, Utf8Decoder(),
      collator, run_texts);
  FUZZ_CHECK(classes.starts.size() == model.lines().size() + 1, "classes");
  for (std::size_t c = 0; c + 1 < classes.starts.size(); ++c) {
    const std::uint32_t* begin = classes.members.get() + classes.starts[c];
    const std::uint32_t* end = classes.members.get() + classes.starts[c + 1];
    FUZZ_CHECK(begin < end, "empty class");
    FUZZ_CHECK(views[*std::min_element(begin, end)] == model.lines()[c],
               model.lines()[c]);
    for (const std::uint32_t* member = begin; member != end; ++member)
      FUZZ_CHECK(collator.Compare(views[*member], model.lines()[c]) == 0,
                 views[*member]);
  }
}

void Same(const UnusedLines& set, const Model& model) {
  FUZZ_CHECK(set.size() == model.lines().size(), "size");
  const std::vector<std::string_view> sorted = set.SortedLines();
  FUZZ_CHECK(sorted.size() == model.lines().size(), "sorted size");
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // Lines that compare equal are never both present, so the order is
    // fully decided and the texts must match one for one.
    FUZZ_CHECK(sorted[i] == model.lines()[i], sorted[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const std::unique_ptr<Collator> collator =
      Env::Default().NewCollator();
  static Workers workers(8);
  // The input's length picks the runs' size, so the corpus keeps its meaning.
  const std::size_t run_texts = 1 + size % 8;
  Input input(data, size);
  std::deque<std::string> texts;  // every text outlives the set
  UnusedLines set(*collator);
  Model model(*collator);

  const int adds = input.Byte() % 64;
  for (int i = 0; i < adds && !input.empty(); ++i) {
    texts.push_back(input.Text(/*tabs=*/true));
    model.Add(texts.back());
  }
  set.Sort(
      workers, texts.size(),
      [&](std::uint32_t number) -> std::string_view { return texts[number]; });
  Same(set, model);
  SameClasses(workers, *collator, texts, run_texts, model);
  const std::size_t added = texts.size();
  // A sweep with keys, as the run sweeps: a field is a key when it is one
  // of them.
  auto sweep = [&](const std::vector<std::string_view>& keys) {
    return set.RemoveLinesWithInnerFieldsWhere(
        workers, [&](std::string_view field) {
          return std::find(keys.begin(), keys.end(), field) != keys.end();
        });
  };

  while (!input.empty()) {
    switch (input.Byte() % 5) {
      case 0: {  // a line as it was added (the same text)
        if (added == 0) break;
        const std::string_view line = texts[input.Byte() % added];
        FUZZ_CHECK(set.Remove(line) == model.Remove(line), line);
        break;
      }
      case 1: {  // another text, maybe equal to a line
        texts.push_back(input.Text(/*tabs=*/true));
        FUZZ_CHECK(set.Remove(texts.back()) == model.Remove(texts.back()),
                   texts.back());
        break;
      }
      case 2: {  // one key: a field never holds a tab
        texts.push_back(input.Text(/*tabs=*/false));
        const std::string_view key = texts.back();
        FUZZ_CHECK(sweep({key}) == model.RemoveInner({key}), key);
        break;
      }
      case 3: {  // several keys at once
        std::vector<std::string_view> keys;
        const int count = input.Byte() % 4;
        for (int k = 0; k < count; ++k) {
          texts.push_back(input.Text(/*tabs=*/false));
          keys.push_back(texts.back());
        }
        FUZZ_CHECK(sweep(keys) == model.RemoveInner(keys), "several keys");
        break;
      }
      default:
        Same(set, model);
    }
  }
  Same(set, model);
  return 0;
}
