#include "survey/generate_survey.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/workers.h"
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

// An export mapped ahead of its reader, or the failure of reading it, kept
// to be raised in its reader's turn.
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

// The register as the approvals look it up: its records, needed until
// every approval's line is marked, and the two maps over them, needed until
// every approval is matched.
struct ZasobTables {
  struct Maps {
    explicit Maps(const ZasobRecords& records)
        : by_numer(records, ZasobMap::Key::kKerg),
          by_operat(records, ZasobMap::Key::kOperat) {}
    ZasobMap by_numer;
    ZasobMap by_operat;
  };
  ZasobRecords records;
  std::unique_ptr<Maps> maps = std::make_unique<Maps>(records);
};

// What the three readers give, for the rest of the run.
struct Inputs {
  explicit Inputs(const Env& env) : decoders(env) {}

  // How the exports' texts are held, and the texts (the approval list's own
  // in an arena of its own, let go once its approvals are read).
  const ExportDecoders decoders;
  TextArena arena;
  // The survey table's, mapped beside the others (an arena serves one
  // thread at a time).
  TextArena survey_arena;
  std::unique_ptr<Collator> collator;
  std::unique_ptr<ZasobTables> zasob = std::make_unique<ZasobTables>();
  std::unique_ptr<UnusedLines> unused_lines;
  std::vector<TKonturRec> approvals;
  KsiegaHeader header;
  std::vector<TKsiegaRow> rows;
};

// Reads the register, the approval list and the survey table. The exports
// are mapped first, so that their keys can be made to compare as they are
// held (one decoder for all); a failure waits for its reader's turn, so
// that failures are told in reading order (the register's, the approvals',
// the survey table's), a failure to make the collator before them all.
void ReadInputs(const Env& env, Workers& workers,
                const std::string& kontur_path, const std::string& zasob_path,
                const std::string& ksiega_path, Inputs& in) {
  const ExportDecoders& decoders = in.decoders;
  auto kontur_arena = std::make_unique<TextArena>();
  ReadAhead zasob, kontur, ksiega;
  std::exception_ptr no_collator;
  workers.RunTogether({
      [&] {
        try {
          in.collator = env.NewCollator();
        } catch (...) {
          no_collator = std::current_exception();
        }
      },
      [&] { zasob.Read(env, zasob_path, decoders, in.arena); },
      [&] { kontur.Read(env, kontur_path, decoders, *kontur_arena); },
      [&] { ksiega.Read(env, ksiega_path, decoders, in.survey_arena); },
  });
  if (no_collator) std::rethrow_exception(no_collator);
  std::vector<ExportText*> texts;
  for (ReadAhead* read : {&zasob, &kontur, &ksiega})
    if (!read->failure) texts.push_back(&read->text);
  ShareOneDecoder(texts, in.arena);

  // Then each is read on all workers, in turn. The approvals go first, so
  // that the list's text is gone before the register's tables grow; a
  // failure of theirs waits for the register's.
  std::exception_ptr kontur_failure;
  try {
    LoadKonturTable(env, workers, kontur.Get(), in.arena, in.approvals);
  } catch (const Error&) {
    kontur_failure = std::current_exception();
  }
  kontur_arena.reset();
  in.unused_lines = std::make_unique<UnusedLines>(*in.collator);
  ZasobTables& tables = *in.zasob;
  LoadZasobTable(env, workers, zasob.Get(), tables.records,
                 tables.maps->by_numer, tables.maps->by_operat,
                 *in.unused_lines);
  if (kontur_failure) std::rethrow_exception(kontur_failure);
  // Each approval appends at most one row: room is made for them now.
  in.header = LoadKsiegaTable(workers, ksiega.Get(), in.arena, in.rows,
                              in.approvals.size());
}

// Steps 4 to 6: every approval matched, the rows completed, and the lines
// the report keeps settled. The register's tables and the approvals are
// let go on return; what the rows were given is returned.
std::unique_ptr<SurveyCompletion> Reconcile(
    Workers& workers, std::unique_ptr<ZasobTables> zasob,
    std::vector<TKonturRec> approvals, const Inputs& in,
    const SurveyColumns& columns, OperatRowIndex& operat_rows,
    std::vector<TKsiegaRow>& rows, UnusedLines& unused_lines, TDateTime today,
    const TimeZone& zone) {
  const ZasobRecords& records = zasob->records;
  // 4. Match every approval; the maps go once it is done.
  const FilledVector<ApprovalMatch> matches = [&] {
    const std::unique_ptr<ZasobTables::Maps> maps = std::move(zasob->maps);
    return MatchApprovals(workers, approvals,
                          {records, maps->by_numer, maps->by_operat},
                          operat_rows);
  }();
  // 5. Complete the rows.
  auto survey = std::make_unique<SurveyCompletion>(
      rows, columns, operat_rows, in.header.MaxLP, today, zone,
      *in.header.decoder, RowsToAppendAtMost(matches));
  const AppendedRows appended =
      CompleteRows(workers, approvals, matches, records, *survey);
  // 6. Settle which register lines the report keeps.
  SettleReportLines(workers, matches, appended, records, operat_rows,
                    unused_lines);
  return survey;
}

}  // namespace

void GenerateSurvey(const Env& env, const std::string& kontur_path,
                    const std::string& zasob_path,
                    const std::string& ksiega_path) {
  Workers workers(env.ProcessorCount());
  // 1. Read the three exports.
  Inputs in(env);
  ReadInputs(env, workers, kontur_path, zasob_path, ksiega_path, in);
  // 2. Check the survey table's columns.
  const SurveyColumns columns = FindSurveyColumns(in.header.ColumnIndex);
  // 3. Index the rows by operat.
  OperatRowIndex operat_rows =
      IndexRowsByOperat(workers, in.rows, columns.operat);
  // One today for the whole run, even one that passes midnight.
  const TDateTime today = env.Today();
  // 4.-6. Match, complete the rows, settle the report's lines.
  const std::unique_ptr<SurveyCompletion> survey = Reconcile(
      workers, std::move(in.zasob), std::move(in.approvals), in, columns,
      operat_rows, in.rows, *in.unused_lines, today, env.LocalZone());
  // 7. Write both outputs.
  WriteSurveyOutputs(env, workers, in.header, in.rows, survey->written(),
                     *in.unused_lines);
}

}  // namespace ankieta
