#ifndef ANKIETA_SURVEY_OPERAT_ROW_INDEX_H_
#define ANKIETA_SURVEY_OPERAT_ROW_INDEX_H_

// OperatRowIndex: the survey rows by their trimmed operat. Keys compare
// exactly; a later Put under a key replaces the earlier row, so of rows
// sharing an operat the last one is the one the run completes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/hash_table.h"
#include "base/workers.h"
#include "tables/ksiega_table.h"

namespace ankieta {

class OperatRowIndex {
 public:
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;

  // Room for about expected keys before the table grows.
  OperatRowIndex(Workers& workers, std::size_t expected) {
    table_.Reserve(workers, expected);
  }

  // Indexes row under key; the key's text is kept as where it lies, so it
  // must outlive the index (the rows' texts do).
  void Put(std::string_view key, std::size_t row) {
    // Row positions are 32-bit: a row list four billion long would not fit
    // in memory anyway.
    table_.Put(key, static_cast<std::uint32_t>(row));
  }

  std::optional<std::size_t> Find(std::string_view key) const {
    const std::uint32_t row = table_.Find(key);
    if (row == kNoRow) return std::nullopt;
    return row;
  }
  // found[i] = the row under keys[i], or kNoRow, for each key, the look-ups
  // of many keys overlapping their waits for memory; found is as long as
  // keys.
  void FindMany(std::span<const std::string_view> keys,
                std::span<std::uint32_t> found) const {
    table_.FindMany(keys, found);
  }

  // Indexes rows [begin, rows.size()) as IndexRowsByOperat does: rows
  // appended to a table already indexed, whose keys are new.
  void IndexRows(Workers& workers, const std::vector<TKsiegaRow>& rows,
                 std::size_t begin, int operat_column);

  // Whether key is indexed.
  bool Contains(std::string_view key) const {
    return table_.Find(key) != kNoRow;
  }

 private:
  // A county's index has two million slots, of 16 bytes. The key is not
  // held but pointed to, and its size is the tag's; a key longer than a
  // tag tells (none is an operat) is pointed to through its part's list of
  // long keys.
  struct Slots {
    using Ref = std::uintptr_t;  // the key's first byte, or its place in
                                 // long_keys
    using Slot = hash_table::Slot<Ref>;
    static constexpr int kKeyHops = 1;
    Ref Make(std::string_view key);
    std::string_view KeyOf(const Slot& slot) const;
    void FetchKey(const Slot& slot, int hop) const;

    std::vector<std::string_view> long_keys;
  };
  static_assert(sizeof(Slots::Slot) == 16);

  HashTable<Slots> table_;
};

// The index of a survey table's rows: row i under its operat_column field,
// trimmed, for every row that has that field; a county's on all workers.
OperatRowIndex IndexRowsByOperat(Workers& workers,
                                 const std::vector<TKsiegaRow>& rows,
                                 int operat_column);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_OPERAT_ROW_INDEX_H_
