#ifndef ANKIETA_TABLES_ZASOB_READER_H_
#define ANKIETA_TABLES_ZASOB_READER_H_

// The acceptance register (zasob.tab): the documentation centre's list of
// accepted operats, with registration number, operat and acceptance day.

#include <string>

#include "base/workers.h"
#include "platform/platform.h"
#include "tables/tab_text.h"
#include "tables/unused_lines.h"
#include "tables/zasob_map.h"

namespace ankieta {

// Reads the register, on all workers: a record of every accepted line into
// records and the two maps (by KERG and by OPERAT; a later line replaces an
// earlier one under the same key); then makes unused_lines of the records'
// lines, each under its record's number (UnusedLines::Sort). The texts are
// the register's as held. Raises Error for a header without NUMER, OPERAT
// or D_PRZYJECIA, or an unreadable acceptance date; the records before the
// first wrong date are stored (and the set of lines not made).
void LoadZasobTable(const Env& env, Workers& workers, const ExportText& zasob,
                    ZasobRecords& records, ZasobMap& zasob_by_numer,
                    ZasobMap& zasob_by_operat, UnusedLines& unused_lines);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_ZASOB_READER_H_
