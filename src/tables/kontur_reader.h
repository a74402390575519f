#ifndef ANKIETA_TABLES_KONTUR_READER_H_
#define ANKIETA_TABLES_KONTUR_READER_H_

// The approval list (kontur.tab): the registry-map system's export of
// approvals, one line per approval of an operat.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tables/dates.h"
#include "tables/tab_text.h"

namespace ankieta {

// One approval. Operat is a view into a text kept by the arena (a copy of
// the operats alone: the list's own text goes once it is read), in the
// list's text as held (raw where the code page allows; see TextDecoder).
struct TKonturRec {
  std::string_view Operat;  // OPERAT field, trimmed
  TDateTime DataZatw = 0;   // approval day, whole days; 0 when !HasZatw
  bool HasZatw = false;     // whether the date field read as a date
};

// Appends the approvals of the list to approvals, in file order, read on
// all workers. An unreadable date gives an approval without a date, not an
// error. Raises Error for a header without OPERAT or DATA_ZATWIERDZENIA.
void LoadKonturTable(const Env& env, Workers& workers, const ExportText& kontur,
                     TextArena& arena, std::vector<TKonturRec>& approvals);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_KONTUR_READER_H_
