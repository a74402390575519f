#ifndef ANKIETA_TABLES_COLLATION_ORDER_H_
#define ANKIETA_TABLES_COLLATION_ORDER_H_

// Putting many texts in the order of a collation, fast. This is the
// machinery under UnusedLines: what the order is, and which texts are
// equal, is the collator's alone (Collator::Compare); this file only asks
// it as seldom as it can.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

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

// Groups texts (fewer than 2^32, held as decoder says: see TextDecoder) by
// collator, which is shown their UTF-8. A county's register of a million
// lines is sorted on both cores; the collator is cloned for the second.
// Raises what the collator raises.
CollationClasses GroupByCollation(const std::vector<std::string_view>& texts,
                                  const TextDecoder& decoder,
                                  const Collator& collator);

// The collation order of two texts held as decoder says.
int CompareHeld(std::string_view a, std::string_view b,
                const TextDecoder& decoder, const Collator& collator);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_COLLATION_ORDER_H_
