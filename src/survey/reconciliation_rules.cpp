#include "survey/reconciliation_rules.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/text_hash.h"
#include "tables/tab_text.h"

namespace ankieta {

std::uint32_t FindZasob(std::string_view key, const ZasobIndexes& zasob) {
  return FindZasob(key, HashText(key), zasob);
}

std::uint32_t FindZasob(std::string_view key, std::uint64_t hash,
                        const ZasobIndexes& zasob) {
  const std::uint32_t by_numer = zasob.by_numer.Find(key, hash);
  if (by_numer != ZasobRecords::kNone) return by_numer;
  return zasob.by_operat.Find(key, hash);
}

ApprovalMatch MatchApproval(std::uint32_t record, const ZasobIndexes& zasob,
                            const OperatRowIndex& operat_rows,
                            const UnusedLines& unused_lines) {
  ApprovalMatch match = ApprovalMatch::Unmatched();
  match.record = record;
  match.acceptance =
      static_cast<std::int32_t>(zasob.records.At(record).DataPrzyjecia);
  if (const std::optional<std::size_t> row =
          operat_rows.Find(Trim(zasob.records.OperatOf(record))))
    match.row = static_cast<std::uint32_t>(*row);
  if (const std::optional<std::uint32_t> line = unused_lines.FindAdded(record))
    match.line = *line;
  return match;
}

double DayCount(TDateTime to, TDateTime from) { return std::trunc(to - from); }

SurveyCompletion::SurveyCompletion(
    std::vector<TKsiegaRow>& rows, const SurveyColumns& columns,
    OperatRowIndex& operat_rows, std::int32_t max_lp, TDateTime today,
    const TimeZone& zone, const TextDecoder& decoder, CellTexts (&texts)[2])
    : rows_(rows),
      columns_(columns),
      operat_rows_(operat_rows),
      next_lp_(max_lp),
      today_(today),
      zone_(zone),
      decoder_(decoder),
      texts_(texts),
      written_({columns.acceptance, columns.approval, columns.b1_2,
                columns.b2_2, columns.b3_4},
               {&texts[0].kept(), &texts[1].kept()}) {}

void SurveyCompletion::UpdateRow(std::size_t position, const RowUpdate& update,
                                 int list) {
  TKsiegaRow& row = rows_[position];
  CellTexts& texts = texts_[list];
  auto write = [&](int column, KeptText text) {
    written_.Write(row.written, column, text, list);
  };
  write(columns_.acceptance, texts.Day(update.acceptance));
  write(columns_.approval, texts.Day(update.approval));
  if (!update.approved) {
    // Waiting is counted only for an operat without any count yet.
    if (Cell(row, columns_.b1_2).empty() && Cell(row, columns_.b2_2).empty())
      write(columns_.b3_4, texts.Number(DaysOf(update)));
    return;
  }
  if (Cell(row, columns_.b2_1).empty()) {
    write(columns_.b1_2, texts.Number(DaysOf(update)));
  } else {
    // The count runs from the document date instead; without a readable
    // one the earlier counts stand.
    std::string scratch;
    const std::string_view document =
        decoder_.Decode(Cell(row, columns_.document), scratch);
    TDateTime document_day = 0;
    if (!document.empty() && TryParseDate(document, zone_, document_day)) {
      write(columns_.b2_2,
            texts.Number(DayCount(update.approval, WholeDay(document_day))));
    }
  }
  write(columns_.b3_4, KeptText());
}

void SurveyCompletion::AppendRow(std::string_view operat,
                                 const RowUpdate& update, TextArena& arena) {
  CellTexts& texts = texts_[0];
  // The row's own fields, its running number and operat, are its line, as
  // a row read from the file has its own: the columns up to the later of the
  // two, the others empty.
  const std::string lp =
      columns_.lp >= 0 ? std::to_string(++next_lp_) : std::string();
  const int last = std::max(columns_.lp, columns_.operat);
  std::string& line = append_scratch_;
  line.clear();
  for (int column = 0; column <= last; ++column) {
    if (column > 0) line.push_back('\t');
    if (column == columns_.lp) line.append(lp);
    if (column == columns_.operat) line.append(operat);
  }
  TKsiegaRow row;
  row.Raw = arena.Copy(line);
  auto write = [&](int column, KeptText text) {
    written_.Write(row.written, column, text, 0);
  };
  write(columns_.acceptance, texts.Day(update.acceptance));
  write(columns_.approval, texts.Day(update.approval));
  // B1_2 of a new row is empty, so the days an operat has waited always go
  // to B3_4.
  write(update.approved ? columns_.b1_2 : columns_.b3_4,
        texts.Number(DaysOf(update)));
  rows_.push_back(row);
  operat_rows_.Put(CellOf(row, columns_.operat, written_), rows_.size() - 1);
}

}  // namespace ankieta
