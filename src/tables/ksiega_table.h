#ifndef ANKIETA_TABLES_KSIEGA_TABLE_H_
#define ANKIETA_TABLES_KSIEGA_TABLE_H_

// The survey table: read from ksiega.tab, completed by the run and written
// to Dane_ANKIETA.tab. Fields the run does not touch pass through unchanged
// and in their place.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/piece_writer.h"
#include "base/text_hash.h"
#include "platform/platform.h"
#include "tables/tab_text.h"
#include "tables/written_cells.h"

namespace ankieta {

// One data row: its line as read (its fields, joined by tabs, in the
// table's text as held; see TextDecoder). The cells the run writes into it
// are kept apart, by the row's position (WrittenCells).
struct TKsiegaRow {
  std::string_view Raw;
};

// Column name (the header name trimmed) to 0-based position; names compare
// exactly, case-sensitively.
using ColumnMap =
    std::unordered_map<std::string_view, int, TextHash, std::equal_to<>>;

// What the reader gives back besides the rows. (ColumnIndex and MaxLP are
// the office's own names for them.)
struct KsiegaHeader {
  // The column names as split, untrimmed, decoded, with the added date
  // columns.
  std::vector<std::string_view> names;
  ColumnMap ColumnIndex;
  std::int32_t MaxLP = 0;  // largest positive number in column LP
  // The decoder of the rows' text.
  const TextDecoder* decoder = nullptr;
};

// Reads the survey table, on all workers: the header (with
// ZASOB_D_PRZYJ_OPER and KONTUR_D_ZATW_OPER appended when missing), the
// non-blank data rows appended to rows, the column index and MaxLP. Raises
// "ksiega.tab: plik pusty." for a table without lines. Room for
// room_for_more rows beyond those read is made at once, for rows the caller
// appends later.
KsiegaHeader LoadKsiegaTable(Workers& workers, const ExportText& ksiega,
                             TextArena& arena, std::vector<TKsiegaRow>& rows,
                             std::size_t room_for_more = 0);

// The position of a column, or -1 when the index lacks it.
bool TryGetColumn(const ColumnMap& column_index, std::string_view name,
                  int& position);

// Appends the column to the header unless the index has it.
void EnsureColumn(ColumnMap& column_index, std::string_view name,
                  std::vector<std::string_view>& header);

// Field column of a row as read (in the row's text as held), empty beyond
// the row's end.
std::string_view FieldOf(const TKsiegaRow& row, int column);

// The bytes of the output table: header and rows joined by tabs, rows padded
// to the header's width, CR LF after every line, UTF-8 without byte-order
// mark; the rows' text decoded.
std::string FormatKsiegaTable(const KsiegaHeader& header,
                              const std::vector<TKsiegaRow>& rows,
                              const WrittenCells& written);

// Writes the table to a file that takes file_name's place when committed
// (dropped uncommitted, it leaves any earlier file as it was). It goes out
// in pieces of about piece_bytes, made on the workers; a row wider than a
// piece is cut between its fields, so that neither the table nor a row of
// a very wide one is ever whole in memory.
std::unique_ptr<ReplacingFile> WriteKsiegaTable(
    const Env& env, Workers& workers, const std::string& file_name,
    const KsiegaHeader& header, const std::vector<TKsiegaRow>& rows,
    const WrittenCells& written, std::size_t piece_bytes = kPieceBytes);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_KSIEGA_TABLE_H_
