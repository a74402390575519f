#include "survey/generate_survey.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/workers.h"
#include "survey/cell_texts.h"
#include "survey/operat_row_index.h"
#include "survey/output_stage.h"
#include "survey/reconciliation.h"
#include "survey/reconciliation_rules.h"
#include "survey/report_lines.h"
#include "survey/survey_columns.h"
#include "tables/kontur_reader.h"
#include "tables/ksiega_table.h"
#include "tables/tab_text.h"
#include "tables/unused_lines.h"
#include "tables/zasob_reader.h"

namespace ankieta {

namespace {

// An export read ahead of its reader, or the failure of reading it, kept to
// be raised in its reader's turn.
struct ReadAhead {
  ExportText text;
  std::exception_ptr failure;

  void Read(const Env& env, const std::string& path,
            const ExportDecoders& decoders, TextArena& arena) {
    try {
      text = ReadExport(env, path, decoders, arena);
    } catch (const Error&) {
      failure = std::current_exception();
    }
  }
  const ExportText& Get() const {
    if (failure) std::rethrow_exception(failure);
    return text;
  }
};

}  // namespace

void GenerateSurvey(const Env& env, const std::string& kontur_path,
                    const std::string& zasob_path,
                    const std::string& ksiega_path) {
  Workers workers(env.ProcessorCount());
  const ExportDecoders decoders(env);
  // The register's text, and the texts written into rows on this thread;
  // the approvals' and the survey table's apart, with the texts a second
  // thread writes into rows (an arena serves one thread at a time). The
  // approval list's own text goes once its approvals are read.
  TextArena arena;
  TextArena others_arena;
  auto kontur_arena = std::make_unique<TextArena>();
  // Rows refer to the texts written into them, so these live as long as
  // the rows.
  CellTexts cell_texts[2] = {CellTexts(arena), CellTexts(others_arena)};
  std::vector<TKsiegaRow> rows;
  KsiegaHeader header;
  ZasobRecords zasob_records;
  ZasobMap zasob_by_numer(zasob_records, ZasobMap::Key::kKerg);
  ZasobMap zasob_by_operat(zasob_records, ZasobMap::Key::kOperat);
  std::vector<TKonturRec> approvals;

  // 1. Read the three exports. They are mapped at once, so that their keys
  // can be made to compare as they are held (one decoder for all); a
  // failure waits for its reader's turn. The collator the register's lines
  // are ordered by takes some ten milliseconds to make, made meanwhile (a
  // failure to make it comes first, as if made before).
  ReadAhead zasob, kontur, ksiega;
  std::unique_ptr<Collator> collator;
  workers.RunTogether({
      [&] { collator = env.NewCollator(); },
      [&] { zasob.Read(env, zasob_path, decoders, arena); },
      [&] { kontur.Read(env, kontur_path, decoders, *kontur_arena); },
      [&] { ksiega.Read(env, ksiega_path, decoders, others_arena); },
  });
  std::vector<ExportText*> texts;
  for (ReadAhead* read : {&zasob, &kontur, &ksiega})
    if (!read->failure) texts.push_back(&read->text);
  ShareOneDecoder(texts, arena);
  UnusedLines unused_lines(*collator);
  // Then each is read on all workers, in turn. The approvals go first, so
  // that the list's text is gone before the register's tables grow; a
  // failure of theirs waits for the register's, so that failures are told
  // in reading order (the register's, the approvals', the survey table's).
  std::exception_ptr kontur_failure;
  try {
    LoadKonturTable(env, workers, kontur.Get(), others_arena, approvals);
  } catch (const Error&) {
    kontur_failure = std::current_exception();
  }
  kontur_arena.reset();
  LoadZasobTable(env, workers, zasob.Get(), zasob_records, zasob_by_numer,
                 zasob_by_operat, unused_lines);
  if (kontur_failure) std::rethrow_exception(kontur_failure);
  // Each approval appends at most one row: room is made for them now.
  header = LoadKsiegaTable(workers, ksiega.Get(), others_arena, rows,
                           approvals.size());

  const SurveyColumns columns = FindSurveyColumns(header.ColumnIndex);
  OperatRowIndex operat_rows = IndexRowsByOperat(rows, columns.operat);
  // One today for the whole run, even one that passes midnight.
  const TDateTime today = env.Today();

  const ZasobIndexes zasob_indexes{zasob_records, zasob_by_numer,
                                   zasob_by_operat};
  SurveyCompletion survey(rows, header.names.size(), columns, operat_rows,
                          header.MaxLP, today, env.LocalZone(), *header.decoder,
                          cell_texts);
  ApprovalMatches matches =
      MatchApprovals(approvals, zasob_indexes, operat_rows, unused_lines);
  // From here on the records are reached by number only: the maps' memory
  // (32 MB in a county) goes to the cells the rows are written.
  zasob_by_numer.Release();
  zasob_by_operat.Release();
  const AppendedRows appended =
      CompleteRows(approvals, matches, zasob_indexes, survey, arena);
  // The approvals' memory goes to the pieces the table is written in.
  approvals = std::vector<TKonturRec>();
  // Which register lines the approvals and the rows account for matters to
  // the report alone, so it is settled while the table goes out.
  WriteSurveyOutputs(env, header, rows, survey.written(), unused_lines, [&] {
    MarkZasobUsed(matches, zasob_indexes, unused_lines);
    SweepWithRows(matches, appended, operat_rows, unused_lines);
    // Nothing after needs the matches, the row index or the records: their
    // memory goes to the report's lines and pieces.
    matches = ApprovalMatches(0);
    operat_rows = OperatRowIndex(0);
    zasob_records = ZasobRecords();
  });
}

}  // namespace ankieta
