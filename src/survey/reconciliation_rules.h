#ifndef ANKIETA_SURVEY_RECONCILIATION_RULES_H_
#define ANKIETA_SURVEY_RECONCILIATION_RULES_H_

// The rules of reconciling one approval with the acceptance register and
// the survey table: which accepted operat it names, which survey row it
// completes, what it writes into an existing row or a new one, and which
// register lines it accounts for. Each rule reads as the office's survey
// states it, and ReconcileInOrder walks the approvals with them one by one.
// How a county's million approvals are taken on all cores with the same
// result is reconciliation.cpp's business, and changes nothing here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "survey/operat_row_index.h"
#include "survey/survey_columns.h"
#include "tables/kontur_reader.h"
#include "tables/ksiega_table.h"
#include "tables/text_arena.h"
#include "tables/unused_lines.h"
#include "tables/written_cells.h"
#include "tables/zasob_map.h"

namespace ankieta {

// The register's records, and ZasobByNumer and ZasobByOperat, as the
// approvals look them up.
struct ZasobIndexes {
  const ZasobRecords& records;
  const ZasobMap& by_numer;
  const ZasobMap& by_operat;

  // The maps in the order an approval's key is looked for in them: the
  // registration number first, the operat designation only when no number
  // is the key.
  std::array<const ZasobMap*, 2> InLookupOrder() const {
    return {&by_numer, &by_operat};
  }
};

// The number of the accepted operat an approval's lookup key names, or
// ZasobRecords::kNone.
std::uint32_t FindZasob(std::string_view key, const ZasobIndexes& zasob);

// The key an approval is looked up by.
std::string_view LookupKeyOf(const TKonturRec& approval);

// The operat whose survey row a record's approval completes: the record's
// own, whichever key matched.
std::string_view RowOperatOf(std::uint32_t record, const ZasobRecords& records);

// What the look-ups of one approval found. None of the tables they search
// changes while the approvals are matched, so every approval can be
// matched before any row is changed.
struct ApprovalMatch {
  static constexpr std::uint32_t kUnmatched = ZasobRecords::kNone;
  static constexpr std::uint32_t kNoRow = OperatRowIndex::kNoRow;

  std::uint32_t record = kUnmatched;  // the matched record's number
  // The row of the record's operat among the rows read from the file;
  // kNoRow: none (a row appended earlier in the walk may still have it).
  std::uint32_t row = kNoRow;
  TDateTime acceptance = 0;  // the record's DataPrzyjecia

  bool matched() const { return record != kUnmatched; }
};

// The match of an approval whose record FindZasob found, the record's row
// found already (kNoRow: none).
ApprovalMatch MatchOf(std::uint32_t record, std::uint32_t row,
                      const ZasobRecords& records);

// An approval counts as approved only with a date after 30.12.1899.
inline bool IsApproved(const TKonturRec& approval) {
  return approval.HasZatw && approval.DataZatw > 0;
}

// Days from one whole day to another, truncated toward zero.
double DayCount(TDateTime to, TDateTime from);

// What a matched approval brings to the row it completes.
struct RowUpdate {
  bool approved = false;
  TDateTime acceptance = 0;  // the acceptance day
  TDateTime approval = 0;    // the approval day; 0 without one
};
inline RowUpdate UpdateOf(const TKonturRec& approval,
                          const ApprovalMatch& match) {
  return {IsApproved(approval), match.acceptance, approval.DataZatw};
}

// The survey table as the rules complete it: rows as read, and the cells
// written into them kept apart (WrittenCells).
class SurveyCompletion {
 public:
  // Rows may be appended up to appended_rows in all; room is made for them
  // now, so that rows already there stay where they are.
  SurveyCompletion(std::vector<TKsiegaRow>& rows, const SurveyColumns& columns,
                   OperatRowIndex& operat_rows, std::int32_t max_lp,
                   TDateTime today, const TimeZone& zone,
                   const TextDecoder& decoder, std::size_t appended_rows);

  const SurveyColumns& columns() const { return columns_; }
  std::vector<TKsiegaRow>& rows() { return rows_; }
  OperatRowIndex& operat_rows() { return operat_rows_; }
  const WrittenCells& written() const { return written_; }

  // Completes the existing row at position with what an approval brings.
  // Rows at different positions may be completed at once.
  void UpdateRow(std::size_t position, const RowUpdate& update);

  // Appends a new row for operat (in the rows' text as held) and returns
  // its position, for the row index to take under operat.
  std::size_t AppendRow(std::string_view operat, const RowUpdate& update);

  // AppendRow in two steps, for many new rows at once: AddRows appends
  // count empty rows and returns the first one's position; MakeRow then
  // makes the new row at position for operat, its own line kept in lines
  // (which must outlive the rows). New rows at different positions may be
  // made at once, each with lines of its own.
  std::size_t AddRows(std::size_t count);
  void MakeRow(std::size_t position, std::string_view operat,
               const RowUpdate& update, TextArena& lines);
  // Keeps the lines of rows made elsewhere for as long as the rows.
  void KeepLines(std::unique_ptr<TextArena> lines) {
    kept_lines_.push_back(std::move(lines));
  }

 private:
  // The day count: to the approval when approved, else to today.
  double DaysOf(const RowUpdate& update) const {
    return DayCount(update.approved ? update.approval : today_,
                    update.acceptance);
  }
  bool IsEmpty(std::size_t position, int column) const;
  void Write(std::size_t position, int column, CellValue value) {
    written_.Write(position, column, value);
  }

  std::vector<TKsiegaRow>& rows_;
  SurveyColumns columns_;
  OperatRowIndex& operat_rows_;
  // New rows are numbered on from MaxLP in the order they are appended,
  // past the 32-bit range rather than turning negative.
  std::int64_t max_lp_;
  std::size_t first_new_row_;  // the rows read come before
  TDateTime today_;
  const TimeZone& zone_;
  const TextDecoder& decoder_;
  WrittenCells written_;
  TextArena appended_lines_;  // the lines of the rows appended one by one
  std::vector<std::unique_ptr<TextArena>> kept_lines_;
};

// Takes the line of a record an approval used out of unused_lines.
void MarkZasobUsed(std::uint32_t record, const ZasobRecords& records,
                   UnusedLines& unused_lines);

// The sweep of one matched approval: every line left that contains a tab,
// a key of the row index as it stands and a tab leaves the set.
void SweepWithKeys(const OperatRowIndex& operat_rows,
                   UnusedLines& unused_lines);

// The walk as the office describes it: each approval in file order is
// looked up, and when it matches its line is marked used, the lines are
// swept and its row completed or appended. The reference that the run's
// form on all cores is tested against; slow for a county (the sweep at
// every approval).
void ReconcileInOrder(const std::vector<TKonturRec>& approvals,
                      const ZasobIndexes& zasob, SurveyCompletion& survey,
                      UnusedLines& unused_lines);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_RECONCILIATION_RULES_H_
