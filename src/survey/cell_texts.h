#ifndef ANKIETA_SURVEY_CELL_TEXTS_H_
#define ANKIETA_SURVEY_CELL_TEXTS_H_

// The texts the run writes into survey cells: days as dd.mm.yyyy and day
// counts as plain decimal numbers. A county has a few thousand distinct
// days and counts against a million cells, so each text is made once and
// kept for the rows to refer to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tables/dates.h"
#include "tables/written_cells.h"

namespace ankieta {

// Serves one thread at a time; the rows that refer to its texts must not
// outlive it.
class CellTexts {
 public:
  explicit CellTexts(TextArena& arena)
      : kept_(arena), days_(kDirectDays), numbers_(2 * kDirectNumbers) {}

  // FormatDay of a day (the empty text for 0).
  KeptText Day(TDateTime day);
  // A whole number of days: minus sign and digits.
  KeptText Number(double value);

  // Where the texts given are kept.
  const KeptTexts& kept() const { return kept_; }

 private:
  // Days of the years 1899-2258 and counts within 65536 days either way are
  // found by position, in pages made when first needed (a county's days and
  // counts fill a few dozen; a small table's, one or two); anything else by
  // a map.
  static constexpr std::int64_t kDirectDays = 1 << 17;
  static constexpr std::int64_t kDirectNumbers = 1 << 16;

  // Texts by position, in pages made when first needed. A KeptText that
  // is none is not made yet.
  class DirectTexts {
   public:
    explicit DirectTexts(std::size_t size)
        : pages_((size + kPageSize - 1) / kPageSize) {}
    KeptText& At(std::size_t position);

   private:
    static constexpr std::size_t kPageSize = 256;
    using Page = std::array<KeptText, kPageSize>;
    std::vector<std::unique_ptr<Page>> pages_;
  };
  using OtherTexts = std::unordered_map<std::uint64_t, KeptText>;

  // Where the text of value is noted: by position when value is a whole
  // number in [low, high), else in the map under its bits.
  static KeptText& Slot(double value, std::int64_t low, std::int64_t high,
                        DirectTexts& direct, OtherTexts& other);

  KeptTexts kept_;
  DirectTexts days_;
  DirectTexts numbers_;
  OtherTexts other_days_;
  OtherTexts other_numbers_;
};

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_CELL_TEXTS_H_
