#ifndef ANKIETA_SURVEY_RECONCILIATION_H_
#define ANKIETA_SURVEY_RECONCILIATION_H_

// Applying the rules of reconciliation_rules.h to a county's million
// approvals fast, with the same result as walking them one by one in file
// order. The look-ups of every approval are made first (no table they search
// changes during the walk), on both cores, with the tables' memory fetched
// ahead; the rows are then completed row block by row block, on both cores,
// each row's approvals coming to it in approval order.

#include <vector>

#include "survey/reconciliation_rules.h"
#include "survey/report_lines.h"

namespace ankieta {

// What every approval's look-ups find (unmatched approvals stay unmatched).
// Changes nothing.
ApprovalMatches MatchApprovals(const std::vector<TKonturRec>& approvals,
                               const ZasobIndexes& zasob,
                               const OperatRowIndex& operat_rows,
                               const UnusedLines& unused_lines);

// Completes the survey rows for every matched approval, as the walk in
// approval order would. Rows read from the file are updated from two
// threads, as the survey's lists 0 and 1; appended rows, on the first, keep
// their own lines in arena (the arena of the first list's texts). Returns
// what was appended, for the sweep.
AppendedRows CompleteRows(const std::vector<TKonturRec>& approvals,
                          const ApprovalMatches& matches,
                          const ZasobIndexes& zasob, SurveyCompletion& survey,
                          TextArena& arena);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_RECONCILIATION_H_
