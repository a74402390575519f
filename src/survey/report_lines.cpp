#include "survey/report_lines.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace ankieta {

void SettleReportLines(Workers& workers,
                       const std::vector<ApprovalMatch>& matches,
                       const AppendedRows& appended,
                       const ZasobRecords& records,
                       const OperatRowIndex& operat_rows,
                       UnusedLines& unused_lines) {
  // Each used record's line is found by its number on all workers, as
  // MarkZasobUsed finds it; a record whose line has no number of its own is
  // left to MarkZasobUsed, one at a time, for the collation to find.
  struct Marked {
    bool any = false;
    std::vector<std::uint32_t> by_collation;
  };
  constexpr std::size_t kMarksPerBlock = 1 << 15;
  const std::vector<Marked> marked = workers.ForEachBlockWith<Marked>(
      matches.size(), kMarksPerBlock, [] { return Marked(); },
      [&](Marked& mine, Block block) {
        for (std::size_t i = block.begin; i < block.end; ++i) {
          if (!matches[i].matched()) continue;
          mine.any = true;
          if (const std::optional<std::uint32_t> line =
                  unused_lines.FindAdded(matches[i].record)) {
            unused_lines.RemoveFound(*line);
          } else {
            mine.by_collation.push_back(matches[i].record);
          }
        }
      });
  bool any_matched = false;
  for (const Marked& mine : marked) {
    any_matched = any_matched || mine.any;
    for (std::uint32_t record : mine.by_collation)
      MarkZasobUsed(record, records, unused_lines);
  }
  if (!any_matched) return;
  // An appended key is no other row's key: without a row for it the row was
  // appended, and with one no second is.
  unused_lines.RemoveLinesWithInnerFieldsWhere(
      workers, [&](std::string_view field) {
        return operat_rows.Contains(field) &&
               !(appended.at_last_match && field == appended.last_key);
      });
}

}  // namespace ankieta
