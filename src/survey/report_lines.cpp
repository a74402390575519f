#include "survey/report_lines.h"

#include <algorithm>

namespace ankieta {

void MarkZasobUsed(const ApprovalMatches& matches, const ZasobIndexes& zasob,
                   UnusedLines& unused_lines) {
  for (const ApprovalMatch& match : matches) {
    if (!match.matched()) continue;
    if (match.line != ApprovalMatch::kNoLine) {
      unused_lines.RemoveFound(match.line);
    } else {
      unused_lines.Remove(zasob.records.At(match.record).SourceLine);
    }
  }
}

void SweepWithRows(Workers& workers, const ApprovalMatches& matches,
                   const AppendedRows& appended,
                   const OperatRowIndex& operat_rows,
                   UnusedLines& unused_lines) {
  const bool any_matched =
      std::any_of(matches.begin(), matches.end(),
                  [](const ApprovalMatch& match) { return match.matched(); });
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
