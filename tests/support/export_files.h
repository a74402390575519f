#ifndef ANKIETA_TESTS_SUPPORT_EXPORT_FILES_H_
#define ANKIETA_TESTS_SUPPORT_EXPORT_FILES_H_

// The readers given the path of one export, as a test or a fuzzer reads an
// export on its own: the file is read as the run reads it (ReadExport, with
// its errors) and decoded whole, its text kept by arena.

#include <string>
#include <vector>

#include "base/workers.h"
#include "platform/platform.h"
#include "tables/kontur_reader.h"
#include "tables/ksiega_table.h"
#include "tables/tab_text.h"
#include "tables/unused_lines.h"
#include "tables/zasob_map.h"

namespace ankieta::testing {

// The file's text as ReadExport reads it, decoded whole.
ExportText ReadExportAsUtf8(const Env& env, const std::string& path,
                            TextArena& arena);

void ReadZasobFile(const Env& env, Workers& workers, const std::string& path,
                   TextArena& arena, ZasobRecords& records,
                   ZasobMap& zasob_by_numer, ZasobMap& zasob_by_operat,
                   UnusedLines& unused_lines);

void ReadKonturFile(const Env& env, Workers& workers, const std::string& path,
                    TextArena& arena, std::vector<TKonturRec>& approvals);

KsiegaHeader ReadKsiegaFile(const Env& env, Workers& workers,
                            const std::string& path, TextArena& arena,
                            std::vector<TKsiegaRow>& rows);

}  // namespace ankieta::testing

#endif  // ANKIETA_TESTS_SUPPORT_EXPORT_FILES_H_
