#ifndef ANKIETA_SURVEY_OPERAT_ROW_INDEX_H_
#define ANKIETA_SURVEY_OPERAT_ROW_INDEX_H_

// OperatRowIndex: the survey rows by their trimmed operat. Keys compare
// exactly; a later Put under a key replaces the earlier row, so of rows
// sharing an operat the last one is the one the run completes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tables/ksiega_table.h"

namespace ankieta {

class OperatRowIndex {
 public:
  // Room for about expected keys before the table grows.
  explicit OperatRowIndex(std::size_t expected);

  // Indexes row under key; the key's text must outlive the index (short
  // keys are copied, longer ones kept as where they lie).
  void Put(std::string_view key, std::size_t row);
  // The same, with the key's HashText at hand.
  void Put(std::string_view key, std::uint64_t hash, std::size_t row);

  std::optional<std::size_t> Find(std::string_view key) const;

  // Whether key is indexed. Most texts a sweep asks about (dates, names,
  // numbers) differ from every key in length alone.
  bool Contains(std::string_view key) const {
    return key_lengths_[std::min(key.size(), kLongKey)] && Find(key);
  }

  // Ask the processor to fetch the first slot of a key (of this hash);
  // change nothing.
  void Prefetch(std::string_view key) const;
  void PrefetchHash(std::uint64_t hash) const;

 private:
  // A slot holds its key's text itself when it is short, as operats are: a
  // look-up then reads one place in memory, not also the key's text at a
  // random place in the survey table, which cost as much again (matching a
  // county's approvals 0.55-0.66 s -> 0.40-0.48 s). A longer key is kept
  // as where it lies.
  static constexpr std::size_t kInline = 23;
  static constexpr std::uint8_t kOutside = 0xFF;  // in Slot::size

  // 32 bytes, aligned so that a slot never straddles two cache lines.
  struct alignas(32) Slot {
    std::uint32_t row = 0;  // row position + 1; 0 = free
    std::uint32_t tag = 0;  // high half of the key's hash: most strangers
                            // are told apart without reading their text
    std::uint8_t size = 0;  // of the text held here, or kOutside: text
                            // holds where the key lies and its size
    char text[kInline] = {};
  };
  static_assert(sizeof(Slot) == 32);

  static std::string_view KeyOf(const Slot& slot);
  // The slot holding key, or the free slot where it belongs.
  std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
  void Grow();

  static constexpr std::size_t kLongKey = 255;  // and longer

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::array<bool, kLongKey + 1> key_lengths_{};  // lengths of the keys
};

// The index of a survey table's rows: row i under its operat_column field,
// trimmed, for every row that has that field.
OperatRowIndex IndexRowsByOperat(const std::vector<TKsiegaRow>& rows,
                                 int operat_column);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_OPERAT_ROW_INDEX_H_
