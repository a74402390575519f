#ifndef ANKIETA_SURVEY_OPERAT_ROW_INDEX_H_
#define ANKIETA_SURVEY_OPERAT_ROW_INDEX_H_

// OperatRowIndex: the survey rows by their trimmed operat. Keys compare
// exactly; a later Put under a key replaces the earlier row, so of rows
// sharing an operat the last one is the one the run completes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tables/ksiega_table.h"

namespace ankieta {

class OperatRowIndex {
 public:
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;

  // Room for about expected keys before the table grows.
  explicit OperatRowIndex(std::size_t expected);

  // Indexes row under key; the key's text is kept as where it lies, so it
  // must outlive the index (the rows' texts do).
  void Put(std::string_view key, std::size_t row);
  // The same, with the key's HashText at hand.
  void Put(std::string_view key, std::uint64_t hash, std::size_t row);

  std::optional<std::size_t> Find(std::string_view key) const;
  // Find of every key: rows[i] for keys[i], kNoRow where none (rows as
  // long as keys).
  void FindMany(std::span<const std::string_view> keys,
                std::span<std::uint32_t> rows) const;

  // Whether key is indexed. Most texts a sweep asks about (dates, names,
  // numbers) differ from every key in length alone.
  bool Contains(std::string_view key) const {
    return key_lengths_[std::min(key.size(), kLongKey)] && Find(key);
  }

  // ---- Fetching ahead ------------------------------------------------------
  // A look-up waits for two places in memory: the key's slot, then the text
  // of the key the slot holds (in the survey table, to be compared). These
  // ask for them ahead, by the key's HashText and size, the second once the
  // first has had time to arrive; neither changes anything.
  void PrefetchHash(std::uint64_t hash) const;
  void PrefetchKeyText(std::uint64_t hash, std::size_t size) const;

 private:
  static constexpr std::size_t kLongKey = 255;  // and longer

  // 16 bytes: a county's index has two million slots. The key is not held
  // but pointed to; its size is held with the hash's high bits, so a slot
  // tells nearly every stranger apart without reading any text, and a key
  // of 255 bytes or more (none is an operat) is pointed to through its
  // part's list of long keys.
  struct Slot {
    std::uintptr_t where = 0;  // the key's first byte, or a long key's
                               // place in long_keys
    std::uint32_t row = 0;     // row position + 1; 0 = free
    std::uint32_t tag = 0;     // see TagOf
  };
  static_assert(sizeof(Slot) == 16);
  // The hash's top 24 bits above the key's size (kLongKey: that long or
  // longer).
  static std::uint32_t TagOf(std::uint64_t hash, std::size_t size) {
    return (static_cast<std::uint32_t>(hash >> 32) & 0xFFFFFF00u) |
           static_cast<std::uint32_t>(std::min(size, kLongKey));
  }

  // The keys are in two parts, each a table of its own, by the top bit of
  // their hash: a key is always in the same part, so the two can be filled
  // at once, one per thread, each in row order, with no lock.
  struct Part {
    std::vector<Slot> slots;
    std::size_t size = 0;
    std::vector<std::string_view> long_keys;
  };
  static int PartOf(std::uint64_t hash) { return static_cast<int>(hash >> 63); }

  static std::string_view KeyOf(const Part& part, const Slot& slot);
  // Into part alone (the index's length marks are the caller's to set).
  static void PutInto(Part& part, std::string_view key, std::uint64_t hash,
                      std::size_t row);
  // The slot of part holding key, or the free slot where it belongs.
  static std::size_t SlotOf(const Part& part, std::string_view key,
                            std::uint64_t hash);
  static void Grow(Part& part);

  using KeyLengths = std::array<bool, kLongKey + 1>;
  static void MarkLength(KeyLengths& lengths, std::string_view key) {
    lengths[std::min(key.size(), kLongKey)] = true;
  }

  OperatRowIndex() = default;  // parts sized by their builders
  friend OperatRowIndex IndexRowsByOperat(const std::vector<TKsiegaRow>& rows,
                                          int operat_column);

  Part parts_[2];
  KeyLengths key_lengths_{};  // lengths of the keys
};

// The index of a survey table's rows: row i under its operat_column field,
// trimmed, for every row that has that field. A county's rows are indexed
// on both cores.
OperatRowIndex IndexRowsByOperat(const std::vector<TKsiegaRow>& rows,
                                 int operat_column);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_OPERAT_ROW_INDEX_H_
