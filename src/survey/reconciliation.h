#ifndef ANKIETA_SURVEY_RECONCILIATION_H_
#define ANKIETA_SURVEY_RECONCILIATION_H_

// Applying the rules of reconciliation_rules.h to a county's million
// approvals on all cores, with the same result as ReconcileInOrder's walk
// in file order. Two stages joined by one list: every approval is matched
// first (no table its look-ups search changes during the walk), in blocks;
// then the rows are completed, each row's approvals coming to it in
// approval order. The sweep is settled after (report_lines.h).

#include <span>
#include <vector>

#include "base/filled_vector.h"
#include "base/workers.h"
#include "survey/reconciliation_rules.h"
#include "survey/report_lines.h"

namespace ankieta {

// What every approval's look-ups find, one match for each approval, in
// approval order (unmatched approvals stay unmatched). Changes nothing.
FilledVector<ApprovalMatch> MatchApprovals(
    Workers& workers, const std::vector<TKonturRec>& approvals,
    const ZasobIndexes& zasob, const OperatRowIndex& operat_rows);

// How many of the matched approvals have no row read from the file: at most
// that many rows are appended.
std::size_t RowsToAppendAtMost(std::span<const ApprovalMatch> matches);

// Completes the survey rows for every matched approval, as the walk in
// approval order would. Returns what was appended, for the sweep.
AppendedRows CompleteRows(Workers& workers,
                          const std::vector<TKonturRec>& approvals,
                          std::span<const ApprovalMatch> matches,
                          const ZasobRecords& records,
                          SurveyCompletion& survey);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_RECONCILIATION_H_
