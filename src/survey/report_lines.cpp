#include "survey/report_lines.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ankieta {

void SettleReportLines(Workers& workers, std::span<const ApprovalMatch> matches,
                       const AppendedRows& appended,
                       const ZasobRecords& records,
                       const OperatRowIndex& operat_rows,
                       UnusedLines& unused_lines) {
  std::vector<std::uint32_t> used;
  for (const ApprovalMatch& match : matches)
    if (match.matched()) used.push_back(match.record);
  if (used.empty()) return;
  // Each used record's line leaves the set as MarkZasobUsed takes it out:
  // found by its number (a record's number, as the register's reader makes
  // the set of the records' lines), on all workers; any the set does not
  // know by number, by the rule itself.
  for (const std::uint32_t record :
       unused_lines.RemoveNumberedLines(workers, used))
    MarkZasobUsed(record, records, unused_lines);
  // An appended key is no other row's key: without a row for it the row was
  // appended, and with one no second is.
  unused_lines.RemoveLinesWithInnerFieldsWhere(
      workers, [&](std::string_view field) {
        return operat_rows.Contains(field) &&
               !(appended.at_last_match && field == appended.last_key);
      });
}

}  // namespace ankieta
