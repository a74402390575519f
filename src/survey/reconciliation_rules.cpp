#include "survey/reconciliation_rules.h"

#include <cmath>
#include <optional>
#include <string>

#include "tables/tab_text.h"

namespace ankieta {

ZasobMatch FindZasob(std::string_view key, const ZasobIndexes& zasob) {
  std::size_t position = zasob.by_numer.FindPosition(key);
  if (position != ZasobMap::npos) return {position, true};
  position = zasob.by_operat.FindPosition(key);
  if (position != ZasobMap::npos) return {position, false};
  return {};
}

ApprovalMatch MatchApproval(const ZasobMatch& found, const ZasobIndexes& zasob,
                            const OperatRowIndex& operat_rows,
                            const UnusedLines& unused_lines) {
  const ZasobMap& map = zasob.Map(found.by_numer);
  const TZasobRec record = map.RecordAt(found.position);
  ApprovalMatch match;
  match.position = static_cast<std::uint32_t>(found.position);
  match.by_numer = found.by_numer;
  match.acceptance = record.DataPrzyjecia;
  if (const std::optional<std::size_t> row =
          operat_rows.Find(Trim(record.OPERAT)))
    match.row = static_cast<std::uint32_t>(*row);
  if (const std::optional<std::uint32_t> line =
          unused_lines.FindAdded(map.LineNumberAt(found.position)))
    match.line = *line;
  return match;
}

double DayCount(TDateTime to, TDateTime from) { return std::trunc(to - from); }

void SurveyCompletion::UpdateRow(std::size_t position, const RowUpdate& update,
                                 CellTexts& texts) const {
  FieldList& cells = rows_[position].Raw;
  EnsureRowLength(cells, static_cast<int>(width_) - 1);
  cells.SetKept(columns_.acceptance, texts.Day(update.acceptance));
  cells.SetKept(columns_.approval, texts.Day(update.approval));
  if (!update.approved) {
    // Waiting is counted only for an operat without any count yet.
    if (cells[columns_.b1_2].empty() && cells[columns_.b2_2].empty())
      cells.SetKept(columns_.b3_4, texts.Number(DaysOf(update)));
    return;
  }
  if (cells[columns_.b2_1].empty()) {
    cells.SetKept(columns_.b1_2, texts.Number(DaysOf(update)));
  } else {
    // The count runs from the document date instead; without a readable
    // one the earlier counts stand.
    const std::string_view document = cells[columns_.document];
    TDateTime document_day = 0;
    if (!document.empty() && TryParseDate(document, zone_, document_day)) {
      cells.SetKept(columns_.b2_2, texts.Number(DayCount(
                                       update.approval, WholeDay(document_day))));
    }
  }
  cells.Set(columns_.b3_4, std::string_view());
}

void SurveyCompletion::AppendRow(std::string_view operat,
                                 const RowUpdate& update, CellTexts& texts,
                                 TextArena& arena) {
  // The row's own texts, its running number and operat, are kept together
  // as its line: the row refers to them by their places there, like a row
  // read from the file.
  std::string own = columns_.lp >= 0 ? std::to_string(++next_lp_) : "";
  const std::size_t lp_size = own.size();
  own.append(operat);
  const std::string_view line = arena.Keep(std::move(own));
  const std::string_view row_operat = line.substr(lp_size);

  TKsiegaRow row;
  row.Raw.AssignEmpty(width_, line);
  if (columns_.lp >= 0) row.Raw.Set(columns_.lp, line.substr(0, lp_size));
  row.Raw.Set(columns_.operat, row_operat);
  row.Raw.SetKept(columns_.acceptance, texts.Day(update.acceptance));
  row.Raw.SetKept(columns_.approval, texts.Day(update.approval));
  // B1_2 of a new row is empty, so the days an operat has waited always go
  // to B3_4.
  row.Raw.SetKept(update.approved ? columns_.b1_2 : columns_.b3_4,
                  texts.Number(DaysOf(update)));
  rows_.push_back(std::move(row));
  operat_rows_.Put(row_operat, rows_.size() - 1);
}

}  // namespace ankieta
