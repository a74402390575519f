#include "survey/generate_survey.h"

#include <optional>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "survey/cell_texts.h"
#include "survey/operat_row_index.h"
#include "survey/output_stage.h"
#include "survey/reconciliation.h"
#include "survey/reconciliation_rules.h"
#include "survey/report_lines.h"
#include "survey/survey_columns.h"
#include "tables/kontur_reader.h"
#include "tables/ksiega_table.h"
#include "tables/unused_lines.h"
#include "tables/zasob_reader.h"

namespace ankieta {

void GenerateSurvey(const Env& env, const std::string& kontur_path,
                    const std::string& zasob_path,
                    const std::string& ksiega_path) {
  const std::unique_ptr<Collator> collator = env.NewCollator();
  // The register's texts, and those the run writes into rows on this
  // thread; the approvals' and the survey table's are read on a second
  // thread, which later writes into rows too (an arena serves one thread at
  // a time).
  TextArena arena;
  TextArena others_arena;
  UnusedLines unused_lines(*collator);
  // Rows refer to the texts written into them, so these live as long as
  // the rows.
  CellTexts cell_texts[2] = {CellTexts(arena), CellTexts(others_arena)};
  std::vector<TKsiegaRow> rows;
  KsiegaHeader header;
  {
    // The register's maps, the approvals and the row index are done with
    // once the approvals have been walked; a county's worth of them is let
    // go before the output is put together.
    ZasobMap zasob_by_numer;
    ZasobMap zasob_by_operat;
    std::vector<TKonturRec> approvals;
    std::optional<OperatRowIndex> operat_rows;

    // The approvals and the survey table do not depend on the register, so
    // they are read on a second thread while this one reads the register.
    // Failures are still told in reading order (the register's, then the
    // approvals', then the survey table's).
    RunBothHalves(true, [&](int half) {
      if (half == 0) {
        LoadZasobTable(env, zasob_path, arena, zasob_by_numer,
                       zasob_by_operat, unused_lines);
        return;
      }
      LoadKonturTable(env, kontur_path, others_arena, approvals);
      // Each approval appends at most one row: room is made for them now.
      header = LoadKsiegaTable(env, ksiega_path, others_arena, rows,
                               approvals.size());
      // The rows are indexed here as well, while the register's lines are
      // most likely still being ordered, when the table has the columns the
      // run needs (else the run stops at their check below).
      if (const auto columns = TryFindSurveyColumns(header.ColumnIndex))
        operat_rows.emplace(IndexRowsByOperat(rows, columns->operat));
    });
    const SurveyColumns columns = FindSurveyColumns(header.ColumnIndex);
    // One today for the whole run, even one that passes midnight.
    const TDateTime today = env.Today();

    const ZasobIndexes zasob{zasob_by_numer, zasob_by_operat};
    SurveyCompletion survey(rows, header.names.size(), columns, *operat_rows,
                            header.MaxLP, today, env.LocalZone());
    const std::vector<ApprovalMatch> matches =
        MatchApprovals(approvals, zasob, *operat_rows, unused_lines);
    MarkZasobUsed(matches, zasob, unused_lines);
    SweepWithRowsRead(matches, *operat_rows, unused_lines);
    const AppendedRows appended =
        CompleteRows(approvals, matches, zasob, survey, cell_texts, arena);
    SweepWithRowsAppended(appended, *operat_rows, unused_lines);
  }
  WriteSurveyOutputs(env, header.names, rows, unused_lines);
}

}  // namespace ankieta
