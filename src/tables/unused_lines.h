#ifndef ANKIETA_TABLES_UNUSED_LINES_H_
#define ANKIETA_TABLES_UNUSED_LINES_H_

// UnusedLines: the acceptance-register lines that no approval has used yet,
// a set of texts ordered and de-duplicated by the user's case-insensitive
// collation. Of texts the collation finds equal only the first, the one of
// the lowest number, is kept.
//
// The set is made once, from the register's lines by their numbers, and
// sorted then (Sort: ordering a county's million lines is one of the
// costliest steps of a run, so it is done once, in a step of its own);
// from then on lines only leave it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/filled_vector.h"
#include "base/workers.h"
#include "platform/platform.h"
#include "tables/code_page_text.h"
#include "tables/collation_order.h"

namespace ankieta {

class UnusedLines {
 public:
  // The collator decides order and equality; it must outlive this object.
  explicit UnusedLines(const Collator& collator) : collator_(collator) {}
  UnusedLines(const UnusedLines&) = delete;
  UnusedLines& operator=(const UnusedLines&) = delete;

  // Takes the lines numbered 0 to count - 1 (fewer than 2^32) from line_at,
  // orders them and keeps the first of each class of equal ones. The lines
  // must outlive this object (it keeps views of them); line_at is asked from
  // several workers at once. The lines are held as decoder says (see
  // TextDecoder), which must outlive this object. Called once; raises what
  // the collator raises.
  void Sort(Workers& workers, std::size_t count, const TextAt& line_at,
            const TextDecoder& decoder = Utf8Decoder());
  bool sorted() const { return sorted_; }
  // The decoder of the lines (once sorted).
  const TextDecoder& decoder() const { return *decoder_; }

  // ---- Once sorted (each raises std::logic_error before) -------------------

  // The lines left, in collation order, as held.
  std::size_t size() const;
  std::vector<std::string_view> SortedLines() const;

  // Removes the line that the collation finds equal to text (held as the
  // lines are), if any; returns whether one was removed.
  bool Remove(std::string_view text);

  // Remove in two steps, for callers that look many lines up at once, on
  // several threads. FindNumbered changes nothing and gives where the class of
  // the line numbered `number` lies; RemoveFound removes the line there if it
  // is still present, and returns whether it was.
  std::optional<std::uint32_t> FindNumbered(std::uint32_t number) const;
  bool RemoveFound(std::uint32_t found);
  // The two steps for many numbers at once, on all workers: removes the
  // class of each line numbered in numbers (a class named twice goes once)
  // and returns the numbers FindNumbered does not know, which it leaves.
  std::vector<std::uint32_t> RemoveNumberedLines(
      Workers& workers, std::span<const std::uint32_t> numbers);

  // Removes every line that has a field with a tab on both sides for which
  // is_key holds: the lines that contain a tab, a key and a tab, for keys
  // that hold no tab. is_key is asked from several workers at once. Returns
  // the number removed.
  std::size_t RemoveLinesWithInnerFieldsWhere(
      Workers& workers, const std::function<bool(std::string_view)>& is_key);
  // The same on the calling thread alone.
  std::size_t RemoveLinesWithInnerFieldsWhere(
      const std::function<bool(std::string_view)>& is_key) {
    Workers alone(1);
    return RemoveLinesWithInnerFieldsWhere(alone, is_key);
  }

 private:
  void CheckSorted() const;
  std::optional<std::uint32_t> FindByCollation(std::string_view text) const;

  const Collator& collator_;
  const TextDecoder* decoder_ = &Utf8Decoder();
  bool sorted_ = false;
  // Once sorted: the kept lines (the first of each class of equal lines) in
  // collation order, by rank, with a mark for those still present; and for
  // every line's number the rank of its class.
  FilledVector<std::string_view> ranked_;
  std::vector<unsigned char> alive_;
  std::size_t alive_count_ = 0;
  FilledVector<std::uint32_t> rank_of_number_;
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_UNUSED_LINES_H_
