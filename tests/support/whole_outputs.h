#ifndef ANKIETA_TESTS_SUPPORT_WHOLE_OUTPUTS_H_
#define ANKIETA_TESTS_SUPPORT_WHOLE_OUTPUTS_H_

// The outputs written and put in place in one call, and a cell read as it
// stands, for tests that look at one output at a time (the run itself
// commits both outputs together, once both are written).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/piece_writer.h"
#include "base/workers.h"
#include "platform/platform.h"
#include "tables/ksiega_table.h"

namespace ankieta {

// Replaces the file at path with bytes in one step, as a ReplacingFile
// does, with the same errors.
void WriteFileAtomically(const Env& env, const std::string& path,
                         std::string_view bytes);

// WriteKsiegaTable, committed.
void SaveKsiegaTable(const Env& env, Workers& workers,
                     const std::string& file_name, const KsiegaHeader& header,
                     const std::vector<TKsiegaRow>& rows,
                     const WrittenCells& written,
                     std::size_t piece_bytes = kPieceBytes);

// WriteReport, committed.
void SaveReport(const Env& env, Workers& workers,
                const std::vector<std::string_view>& lines,
                const TextDecoder& decoder = Utf8Decoder(),
                std::size_t piece_bytes = kPieceBytes);

// Field column of the row at position as it stands: written by the run, or
// as read.
std::string CellOf(const std::vector<TKsiegaRow>& rows, std::size_t position,
                   int column, const WrittenCells& written);

}  // namespace ankieta

#endif  // ANKIETA_TESTS_SUPPORT_WHOLE_OUTPUTS_H_
