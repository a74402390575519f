/*
 * Indexes survey rows by their operat without copying key text: a slot holds a short key's address
 * or a long key's place in a list, and the key's size alone tells which.
 */
#include "survey/operat_row_index.h"

#include "base/prefetch.h"
#include "tables/tab_text.h"

namespace ankieta {

OperatRowIndex::Slots::Ref OperatRowIndex::Slots::Make(std::string_view key) {
  if (key.size() < hash_table::kLongKey)
    return reinterpret_cast<std::uintptr_t>(key.data());
  long_keys.push_back(key);
  return long_keys.size() - 1;
}

std::string_view OperatRowIndex::Slots::KeyOf(const Slot& slot) const {
  // Must split at the same length as Make, or a list position would be read as an address.
  if (slot.size() < hash_table::kLongKey)
    return {reinterpret_cast<const char*>(slot.ref), slot.size()};
  return long_keys[slot.ref];
}

void OperatRowIndex::Slots::FetchKey(const Slot& slot, int) const {
  // An empty key has no bytes to fetch, and a long key's ref is not an address.
  if (slot.size() > 0 && slot.size() < hash_table::kLongKey)
    PrefetchForRead(reinterpret_cast<const char*>(slot.ref));
}

void OperatRowIndex::IndexRows(Workers& workers,
                               const std::vector<TKsiegaRow>& rows,
                               std::size_t begin, int operat_column) {
  const auto column = static_cast<std::size_t>(operat_column);
  table_.PutAll(workers, begin, rows.size(),
                [&](std::size_t row) -> std::optional<std::string_view> {
                  const std::optional<std::string_view> operat =
                      FieldOfLine(rows[row].Raw, column);
                  // A line too short to have the column gives no key, so its row is left out of
                  // the index.
                  if (!operat) return std::nullopt;
                  return Trim(*operat);
                });
}

OperatRowIndex IndexRowsByOperat(Workers& workers,
                                 const std::vector<TKsiegaRow>& rows,
                                 int operat_column) {
  // With room for the rows the approvals append.
  OperatRowIndex index(workers, rows.size() + rows.size() / 4);
  index.IndexRows(workers, rows, 0, operat_column);
  return index;
}

}  // namespace ankieta
