#ifndef ANKIETA_TABLES_UNUSED_LINES_H_
#define ANKIETA_TABLES_UNUSED_LINES_H_

// The acceptance-register lines that no approval has used yet: a set of
// texts ordered and de-duplicated by the user's case-insensitive collation.
// Of texts the collation finds equal only the first added is kept.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace ankieta {

class UnusedLines {
 public:
  // The collator decides order and equality; it must outlive this object.
  explicit UnusedLines(const Collator& collator);
  ~UnusedLines();
  UnusedLines(const UnusedLines&) = delete;
  UnusedLines& operator=(const UnusedLines&) = delete;

  // A line's number: the count of lines added before it.
  static constexpr std::uint32_t kNoNumber = 0xFFFFFFFFu;

  // Adds a line unless one that the collation finds equal is present. The
  // text must outlive this object (it is kept as a view). Returns the
  // line's number (kNoNumber past four billion lines), for FindAdded.
  std::uint32_t Add(std::string_view line);

  // Removes the line that the collation finds equal to text, if any; returns
  // whether one was removed.
  bool Remove(std::string_view text);

  // Remove in two steps, for callers that look many lines up at once, on
  // several threads: FindAdded changes nothing and finds a line by the
  // number Add gave it, once the set is built (any question builds it) and
  // as long as no line has been added since it was first built (nothing is
  // found then: such a line goes to Remove). RemoveFound then removes what
  // FindAdded found, if still present, and returns whether it was; what was
  // found stays valid until a line is added.
  std::optional<std::uint32_t> FindAdded(std::uint32_t number) const;
  bool RemoveFound(std::uint32_t found);

  // Asks the processor to fetch where FindAdded(number) looks, so that a
  // FindAdded soon after waits less; changes nothing.
  void Prefetch(std::uint32_t number) const;

  // Removes every line that contains a tab, key and a tab (exactly,
  // case-sensitively), i.e. that has key as a field with a tab on both
  // sides. Returns the number removed.
  std::size_t RemoveLinesWithInnerField(std::string_view key);

  // The same as RemoveLinesWithInnerField for every key of keys, done
  // together: many keys take one pass over the lines instead of an index of
  // every field. Returns the number removed.
  std::size_t RemoveLinesWithInnerFields(
      const std::vector<std::string_view>& keys);

  // The same for the keys that is_key accepts, for a caller that holds its
  // keys in a set of its own: every inner field of every line left is
  // asked about, from two threads at once when the lines are many (is_key
  // must allow that). The keys must hold no tab. Returns the number removed.
  std::size_t RemoveLinesWithInnerFieldsWhere(
      const std::function<bool(std::string_view)>& is_key);

  std::size_t size() const;

  // The lines left, in collation order.
  std::vector<std::string_view> SortedLines() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_UNUSED_LINES_H_
