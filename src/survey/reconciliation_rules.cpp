/*
 * Decides what each approval changes in the survey table. An approval's trimmed operat finds a
 * register record, and that record's own operat, not the key that found it, then finds the survey
 * row to update or starts a new one. New cell values are kept apart from the rows' lines.
 * ReconcileInOrder takes one approval at a time, and their order matters: later ones see the
 * cells, rows and index entries left by earlier ones.
 */
#include "survey/reconciliation_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tables/tab_text.h"

namespace ankieta {

std::uint32_t FindZasob(std::string_view key, const ZasobIndexes& zasob) {
  // The first map that has the key decides; a record under the same key in a later map is not
  // looked at.
  for (const ZasobMap* map : zasob.InLookupOrder()) {
    const std::uint32_t record = map->Find(key);
    if (record != ZasobRecords::kNone) return record;
  }
  return ZasobRecords::kNone;
}

std::string_view LookupKeyOf(const TKonturRec& approval) {
  return Trim(approval.Operat);
}

std::string_view RowOperatOf(std::uint32_t record,
                             const ZasobRecords& records) {
  return Trim(records.OperatOf(record));
}

ApprovalMatch MatchOf(std::uint32_t record, std::uint32_t row,
                      const ZasobRecords& records) {
  return {record, row, records.At(record).DataPrzyjecia};
}

// Drops the part of a day toward zero: 10.75 less 8.0 gives 2, and 8.0 less 10.5 gives -2.
double DayCount(TDateTime to, TDateTime from) { return std::trunc(to - from); }

SurveyCompletion::SurveyCompletion(
    std::vector<TKsiegaRow>& rows, const SurveyColumns& columns,
    OperatRowIndex& operat_rows, std::int32_t max_lp, TDateTime today,
    const TimeZone& zone, const TextDecoder& decoder, std::size_t appended_rows)
    : rows_(rows),
      columns_(columns),
      operat_rows_(operat_rows),
      max_lp_(max_lp),
      first_new_row_(rows.size()),
      today_(today),
      zone_(zone),
      decoder_(decoder),
      written_({columns.acceptance, columns.approval, columns.b1_2,
                columns.b2_2, columns.b3_4},
               rows.size() + appended_rows) {
  // AddRows never grows the storage, so all the room for appended rows has to be taken here.
  rows_.reserve(rows_.size() + appended_rows);
}

bool SurveyCompletion::IsEmpty(std::size_t position, int column) const {
  // A written value counts even when it is empty, so a cell cleared by UpdateRow is empty whatever
  // the row's line says.
  if (const std::optional<CellValue> value = written_.Written(position, column))
    return value->empty();
  return FieldOf(rows_[position], column).empty();
}

void SurveyCompletion::UpdateRow(std::size_t position,
                                 const RowUpdate& update) {
  Write(position, columns_.acceptance, CellValue::Day(update.acceptance));
  Write(position, columns_.approval, CellValue::Day(update.approval));
  if (!update.approved) {
    // Waiting is counted only for an operat without any count yet.
    if (IsEmpty(position, columns_.b1_2) && IsEmpty(position, columns_.b2_2))
      Write(position, columns_.b3_4, CellValue::Count(DaysOf(update)));
    return;
  }
  if (IsEmpty(position, columns_.b2_1)) {
    Write(position, columns_.b1_2, CellValue::Count(DaysOf(update)));
  } else {
    // The count runs from the document date instead; without a readable
    // one the earlier counts stand.
    std::string scratch;
    const std::string_view document =
        decoder_.Decode(FieldOf(rows_[position], columns_.document), scratch);
    TDateTime document_day = 0;
    if (!document.empty() && TryParseDate(document, zone_, document_day)) {
      // An approval on day 110 with a document of day 100 gives 10.
      Write(
          position, columns_.b2_2,
          CellValue::Count(DayCount(update.approval, WholeDay(document_day))));
    }
  }
  // An approval ends the waiting count, even where no new count could be written above.
  Write(position, columns_.b3_4, CellValue());
}

std::size_t SurveyCompletion::AppendRow(std::string_view operat,
                                        const RowUpdate& update) {
  const std::size_t position = AddRows(1);
  MakeRow(position, operat, update, appended_lines_);
  return position;
}

std::size_t SurveyCompletion::AddRows(std::size_t count) {
  // Rows being completed meanwhile must stay where they are.
  if (rows_.capacity() - rows_.size() < count)
    throw std::logic_error("SurveyCompletion: more rows appended than room");
  const std::size_t first = rows_.size();
  rows_.resize(first + count);
  return first;
}

void SurveyCompletion::MakeRow(std::size_t position, std::string_view operat,
                               const RowUpdate& update, TextArena& lines) {
  // The row's own fields, its running number and operat, are its line, as
  // a row read from the file has its own: the columns up to the later of the
  // two, the others empty.
  char lp[24] = "";
  if (columns_.lp >= 0) {
    // The number comes from the row's position, not from a counter, so rows may be made in any
    // order: with a highest number of 120 and 500 rows read, position 502 gets 123.
    std::snprintf(lp, sizeof lp, "%lld",
                  static_cast<long long>(
                      max_lp_ + 1 +
                      static_cast<std::int64_t>(position - first_new_row_)));
  }
  const std::string_view number = lp;
  const int last = std::max(columns_.lp, columns_.operat);
  // One tab stands before every column but the first, so last is also the number of tabs: number
  // "7" in column 0 and operat "P.1" in column 3 take 3 + 1 + 3 = 7 bytes.
  const std::size_t size =
      static_cast<std::size_t>(last) + number.size() + operat.size();
  char* const line = lines.Allocate(size);
  char* out = line;
  for (int column = 0; column <= last; ++column) {
    if (column > 0) *out++ = '\t';
    if (column == columns_.lp)
      out = std::copy(number.begin(), number.end(), out);
    if (column == columns_.operat)
      out = std::copy(operat.begin(), operat.end(), out);
  }
  // The row only points into the text held by lines, which must therefore live as long as the rows
  // are read.
  rows_[position] = {std::string_view(line, size)};
  Write(position, columns_.acceptance, CellValue::Day(update.acceptance));
  Write(position, columns_.approval, CellValue::Day(update.approval));
  // B1_2 of a new row is empty, so the days an operat has waited always go
  // to B3_4.
  Write(position, update.approved ? columns_.b1_2 : columns_.b3_4,
        CellValue::Count(DaysOf(update)));
}

void MarkZasobUsed(std::uint32_t record, const ZasobRecords& records,
                   UnusedLines& unused_lines) {
  // A record's line has the record's number in the set (the register's
  // reader makes the set of the records' lines).
  if (const std::optional<std::uint32_t> line =
          unused_lines.FindNumbered(record)) {
    unused_lines.RemoveFound(*line);
  } else {
    unused_lines.Remove(records.At(record).SourceLine);
  }
}

void SweepWithKeys(const OperatRowIndex& operat_rows,
                   UnusedLines& unused_lines) {
  unused_lines.RemoveLinesWithInnerFieldsWhere(
      [&](std::string_view field) { return operat_rows.Contains(field); });
}

void ReconcileInOrder(const std::vector<TKonturRec>& approvals,
                      const ZasobIndexes& zasob, SurveyCompletion& survey,
                      UnusedLines& unused_lines) {
  for (const TKonturRec& approval : approvals) {
    const std::uint32_t record = FindZasob(LookupKeyOf(approval), zasob);
    if (record == ZasobRecords::kNone) continue;
    MarkZasobUsed(record, zasob.records, unused_lines);
    // The sweep comes before this approval's row is indexed, so an operat appended here is swept
    // only at the next matched approval, and one appended at the last match not at all.
    SweepWithKeys(survey.operat_rows(), unused_lines);
    const std::string_view operat = RowOperatOf(record, zasob.records);
    const RowUpdate update = UpdateOf(
        approval, MatchOf(record, OperatRowIndex::kNoRow, zasob.records));
    if (const std::optional<std::size_t> row =
            survey.operat_rows().Find(operat)) {
      survey.UpdateRow(*row, update);
    } else {
      // Indexed at once, so that a later approval of the same operat updates this row instead of
      // appending another; the key is the record's text, which must outlive the index.
      survey.operat_rows().Put(operat, survey.AppendRow(operat, update));
    }
  }
}

}  // namespace ankieta
