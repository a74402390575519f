#ifndef ANKIETA_SURVEY_REPORT_LINES_H_
#define ANKIETA_SURVEY_REPORT_LINES_H_

// Which acceptance-register lines the run accounts for, and so takes out
// of the report of unused operats, settled once after the walk: the line of
// every record an approval used (MarkZasobUsed), and every line that names
// a surveyed operat as one of its inner fields (the sweep).
//
// The rule sweeps at every matched approval, with the keys the row index
// holds at that moment, so a row appended at an approval counts only from
// the next matched one. Lines only ever leave the set and nothing in the
// walk asks which are left, so when they leave does not matter: sweeping
// once with every key some sweep would have seen removes exactly the same
// lines. Those keys are the operats of the rows read from the file, and of
// the rows appended but one appended at the last matched approval; without
// any matched approval there is no sweep at all.

#include <span>
#include <string_view>
#include <vector>

#include "base/workers.h"
#include "survey/operat_row_index.h"
#include "survey/reconciliation_rules.h"
#include "tables/unused_lines.h"

namespace ankieta {

// What the walk appended, for the sweep.
struct AppendedRows {
  std::string_view last_key;   // the operat of the last row appended
  bool at_last_match = false;  // appended by the last matched approval
};

// Takes the lines of the records the matched approvals used out of
// unused_lines, then sweeps with the keys some sweep would have seen, when
// any approval matched. Call once the walk is over: then operat_rows holds
// the keys of the rows read and of every row appended.
void SettleReportLines(Workers& workers, std::span<const ApprovalMatch> matches,
                       const AppendedRows& appended,
                       const ZasobRecords& records,
                       const OperatRowIndex& operat_rows,
                       UnusedLines& unused_lines);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_REPORT_LINES_H_
