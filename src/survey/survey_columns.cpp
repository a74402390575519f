#include "survey/survey_columns.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace ankieta {

namespace {

// The columns, or nullopt with the first missing one's name in missing.
std::optional<SurveyColumns> TryFindSurveyColumns(const ColumnMap& column_index,
                                                  std::string_view& missing) {
  SurveyColumns columns;
  const std::pair<std::string_view, int*> required[] = {
      {"OPERAT", &columns.operat}, {"B1_2", &columns.b1_2},
      {"B2_1", &columns.b2_1},     {"B2_2", &columns.b2_2},
      {"B3_4", &columns.b3_4},     {"KSIEGA_D_DOKUM", &columns.document},
  };
  for (const auto& [name, position] : required) {
    if (!TryGetColumn(column_index, name, *position)) {
      missing = name;
      return std::nullopt;
    }
  }
  // The filing date, where the table has one, is the document date of every
  // row, and the document's own date is not looked at.
  int filing = -1;
  if (TryGetColumn(column_index, "KSIEGA_D_ZGL", filing))
    columns.document = filing;
  // The reader added both date columns where the table lacked them.
  TryGetColumn(column_index, "ZASOB_D_PRZYJ_OPER", columns.acceptance);
  TryGetColumn(column_index, "KONTUR_D_ZATW_OPER", columns.approval);
  TryGetColumn(column_index, "LP", columns.lp);
  return columns;
}

}  // namespace

SurveyColumns FindSurveyColumns(const ColumnMap& column_index) {
  std::string_view missing;
  const std::optional<SurveyColumns> columns =
      TryFindSurveyColumns(column_index, missing);
  if (!columns) {
    throw Error("ksiega.tab: brak kolumny o nazwie " + std::string(missing) +
                ". Plik należy wyeksportować z włączoną opcją \"Eksportuj "
                "nazwy pól\".");
  }
  return *columns;
}

}  // namespace ankieta
