#ifndef ANKIETA_SURVEY_RECONCILIATION_RULES_H_
#define ANKIETA_SURVEY_RECONCILIATION_RULES_H_

// The rules of reconciling one approval with the acceptance register and
// the survey table: which accepted operat it names, which survey row it
// completes, and what it writes into an existing row or a new one. Each
// rule reads as the office's survey states it; in which order, on which
// thread and with which fetching ahead they are applied to a county's
// million approvals is reconciliation.cpp's business, and changes nothing
// here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "survey/cell_texts.h"
#include "survey/operat_row_index.h"
#include "survey/survey_columns.h"
#include "tables/kontur_reader.h"
#include "tables/ksiega_table.h"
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
};

// The number of the accepted operat an approval's lookup key names, or
// ZasobRecords::kNone: the registration number is asked first, the operat
// designation only when no number is the key.
std::uint32_t FindZasob(std::string_view key, const ZasobIndexes& zasob);
// The same, with key's HashText at hand.
std::uint32_t FindZasob(std::string_view key, std::uint64_t hash,
                        const ZasobIndexes& zasob);

// What the look-ups of one approval found (the rule's steps 1 to 3 and 6).
// None of the tables they search changes while the approvals are matched,
// so every approval can be matched before any row is changed. Made by
// MatchApproval, or Unmatched (the fields have no defaults, so that a
// county's million of them are not written twice: see ApprovalMatches).
struct ApprovalMatch {
  static constexpr std::uint32_t kUnmatched = 0xFFFFFFFFu;
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
  static constexpr std::uint32_t kNoLine = 0xFFFFFFFFu;

  // An approval whose key names no record.
  static constexpr ApprovalMatch Unmatched() {
    return {kUnmatched, kNoRow, kNoLine, 0};
  }

  // The matched record's number.
  std::uint32_t record;
  // The row of the record's operat among the rows read from the file;
  // kNoRow: none (a row appended earlier in the walk may still have it).
  std::uint32_t row;
  // The record's line among the unused lines (UnusedLines::FindAdded);
  // kNoLine: to be found by collation.
  std::uint32_t line;
  // The record's DataPrzyjecia: a whole day, within a few million of
  // 1899-12-30 (kept in 32 bits: a county has a million matches).
  std::int32_t acceptance;

  bool matched() const { return record != kUnmatched; }
};

// The matches of a list of approvals, one for each, in approval order. Its
// memory (16 MB in a county) is not written when made: whoever fills it
// writes every match, and the first touch of the memory is that thread's.
class ApprovalMatches {
 public:
  explicit ApprovalMatches(std::size_t count)
      : matches_(std::make_unique_for_overwrite<ApprovalMatch[]>(count)),
        size_(count) {}

  std::size_t size() const { return size_; }
  ApprovalMatch& operator[](std::size_t i) { return matches_[i]; }
  const ApprovalMatch& operator[](std::size_t i) const { return matches_[i]; }
  ApprovalMatch* data() { return matches_.get(); }
  const ApprovalMatch* begin() const { return matches_.get(); }
  const ApprovalMatch* end() const { return matches_.get() + size_; }

 private:
  std::unique_ptr<ApprovalMatch[]> matches_;
  std::size_t size_;
};

// The match of an approval whose record FindZasob found: the record's
// survey row is that of its own operat, whichever key matched. A record's
// line has the record's number among the unused lines (the register's
// reader adds both in the same order).
ApprovalMatch MatchApproval(std::uint32_t record, const ZasobIndexes& zasob,
                            const OperatRowIndex& operat_rows,
                            const UnusedLines& unused_lines);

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
  return {IsApproved(approval), static_cast<TDateTime>(match.acceptance),
          approval.DataZatw};
}

// The survey table as the rules complete it: rows as read, and the cells
// written into them kept apart (WrittenCells, of the five columns the rules
// write).
class SurveyCompletion {
 public:
  // The rows are written from two lists (threads), 0 and 1; list n takes
  // the texts it writes from texts[n].
  SurveyCompletion(std::vector<TKsiegaRow>& rows, const SurveyColumns& columns,
                   OperatRowIndex& operat_rows, std::int32_t max_lp,
                   TDateTime today, const TimeZone& zone,
                   const TextDecoder& decoder, CellTexts (&texts)[2]);

  const SurveyColumns& columns() const { return columns_; }
  std::vector<TKsiegaRow>& rows() { return rows_; }
  OperatRowIndex& operat_rows() { return operat_rows_; }
  const WrittenCells& written() const { return written_; }
  // Room for count rows written on thread `list` (0 or 1).
  void ReserveWritten(int list, std::size_t count) {
    written_.Reserve(list, count);
  }

  // The day count: to the approval when approved, else to today.
  double DaysOf(const RowUpdate& update) const {
    return DayCount(update.approved ? update.approval : today_,
                    update.acceptance);
  }

  // Completes the existing row at position with what an approval brings.
  // Rows at different positions may be updated on the two threads at once,
  // each passing its own list (0 or 1).
  void UpdateRow(std::size_t position, const RowUpdate& update, int list);

  // Appends a new row for operat (in the rows' text as held) and indexes
  // it; its own line is kept in arena. On thread 0, as list 0.
  void AppendRow(std::string_view operat, const RowUpdate& update,
                 TextArena& arena);

 private:
  std::string_view Cell(const TKsiegaRow& row, int column) const {
    return CellOf(row, column, written_);
  }

  std::vector<TKsiegaRow>& rows_;
  SurveyColumns columns_;
  OperatRowIndex& operat_rows_;
  // Running numbers go on past the 32-bit range rather than turn negative.
  std::int64_t next_lp_;
  TDateTime today_;
  const TimeZone& zone_;
  const TextDecoder& decoder_;
  CellTexts (&texts_)[2];
  WrittenCells written_;
  std::string append_scratch_;  // an appended row's line, being made
};

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_RECONCILIATION_RULES_H_
