#ifndef ANKIETA_SURVEY_SURVEY_COLUMNS_H_
#define ANKIETA_SURVEY_SURVEY_COLUMNS_H_

// The columns of the survey table that the run reads and writes, found by
// name once per run.

#include "tables/ksiega_table.h"

namespace ankieta {

// Column positions in a survey row.
struct SurveyColumns {
  int operat = -1;
  int b1_2 = -1;        // days from acceptance to approval
  int b2_1 = -1;        // filled: the day count runs from the document date
  int b2_2 = -1;        // days from the document date to approval
  int b3_4 = -1;        // days an operat not yet approved has waited
  int document = -1;    // KSIEGA_D_ZGL when present, else KSIEGA_D_DOKUM
  int acceptance = -1;  // ZASOB_D_PRZYJ_OPER
  int approval = -1;    // KONTUR_D_ZATW_OPER
  int lp = -1;          // the running number; -1: the table has none
};

// The columns, when the table has every one the run needs; they are looked
// for one at a time, in a fixed order, so that the user hears of the first
// missing one: Error("ksiega.tab: brak kolumny o nazwie <name>. ...").
SurveyColumns FindSurveyColumns(const ColumnMap& column_index);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_SURVEY_COLUMNS_H_
