#ifndef ANKIETA_TABLES_COLLATION_ORDER_H_
#define ANKIETA_TABLES_COLLATION_ORDER_H_

// Putting many texts in the order of a collation, fast. This is the
// machinery under UnusedLines: what the order is, and which texts are
// equal, is the collator's alone (Collator::Compare); this file only asks
// it as seldom as it can.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/workers.h"
#include "platform/platform.h"
#include "tables/code_page_text.h"

namespace ankieta {

// The texts grouped in classes of texts the collator finds equal, the
// classes in collation order.
struct CollationClasses {
  // Indexes into the texts, class after class, one for each text; within a
  // class in no particular order.
  std::unique_ptr<std::uint32_t[]> members;
  // Where each class begins in members, and the count of texts at the end.
  std::vector<std::uint32_t> starts;
};

// The texts to order, by number from 0.
using TextAt = std::function<std::string_view(std::uint32_t number)>;

// Texts a run holds: runs are sorted each by one worker, then merged; a
// county's million lines make eight runs.
inline constexpr std::size_t kCollationRunTexts = std::size_t{1} << 17;

// Groups texts 0 to count - 1 (fewer than 2^32, held as decoder says: see
// TextDecoder) by collator, which is shown their UTF-8, on workers: runs of
// run_texts texts are sorted apart and merged, each worker with a clone of
// collator. The classes are those of one sort of all texts, whatever the
// runs. text_at is asked from several workers at once. Raises what the
// collator raises.
CollationClasses GroupByCollation(Workers& workers, std::size_t count,
                                  const TextAt& text_at,
                                  const TextDecoder& decoder,
                                  const Collator& collator,
                                  std::size_t run_texts = kCollationRunTexts);

// The collation order of texts held as a decoder says. Texts that need
// decoding are decoded into buffers of this object's, used again from call
// to call; so it serves one thread, as its collator does. (The buffers are
// not thread_local: the Windows build's thread-local objects may be freed
// before their destructors run when a thread ends.)
class HeldTextOrder {
 public:
  HeldTextOrder(const TextDecoder& decoder, const Collator& collator)
      : decoder_(decoder), collator_(collator) {}

  // Negative, zero or positive as a sorts before, equal to, or after b.
  int Compare(std::string_view a, std::string_view b) const;

 private:
  const TextDecoder& decoder_;
  const Collator& collator_;
  mutable std::string scratch_a_;
  mutable std::string scratch_b_;
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_COLLATION_ORDER_H_
