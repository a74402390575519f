#include "survey/report_lines.h"

#include <algorithm>

namespace ankieta {

void SettleReportLines(Workers& workers,
                       const std::vector<ApprovalMatch>& matches,
                       const AppendedRows& appended,
                       const ZasobRecords& records,
                       const OperatRowIndex& operat_rows,
                       UnusedLines& unused_lines) {
  bool any_matched = false;
  for (const ApprovalMatch& match : matches) {
    if (!match.matched()) continue;
    any_matched = true;
    MarkZasobUsed(match.record, records, unused_lines);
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
