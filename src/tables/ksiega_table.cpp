#include "tables/ksiega_table.h"

namespace ankieta {

namespace {

// The field at column of a line, as it lies; empty beyond the line's end.
std::string_view FieldOf(std::string_view line, int column) {
  return FieldOfLine(line, static_cast<std::size_t>(column))
      .value_or(std::string_view());
}

}  // namespace

KsiegaHeader LoadKsiegaTable(Workers& workers, const ExportText& ksiega,
                             TextArena& arena, std::vector<TKsiegaRow>& rows,
                             std::size_t room_for_more) {
  LineReader lines(ksiega.text);
  std::string_view line;
  if (!lines.Next(line)) throw Error("ksiega.tab: plik pusty.");

  KsiegaHeader header;
  header.decoder = ksiega.decoder;
  header.names = SplitFields(line);
  for (std::string_view& name : header.names)
    name = header.decoder->Decode(name, arena);
  // A name that appears twice is found at its later column; the earlier one
  // still passes through to the output untouched.
  for (std::size_t i = 0; i < header.names.size(); ++i) {
    const std::string_view key = Trim(header.names[i]);
    if (!key.empty()) {
      header.ColumnIndex.insert_or_assign(key, static_cast<int>(i));
    }
  }
  EnsureColumn(header.ColumnIndex, "ZASOB_D_PRZYJ_OPER", header.names);
  EnsureColumn(header.ColumnIndex, "KONTUR_D_ZATW_OPER", header.names);

  int lp_column = -1;
  const bool has_lp = TryGetColumn(header.ColumnIndex, "LP", lp_column);
  const std::string_view data = lines.rest();
  rows.reserve(rows.size() + CountLineFeeds(workers, data) + room_for_more);
  struct RowBlock {
    std::vector<TKsiegaRow> rows;
    std::int32_t max_lp = 0;
  };
  ReadLineBlocks<RowBlock, int>(
      workers, data, [] { return 0; },
      [&](int, std::string_view text) {
        RowBlock block;
        block.rows.reserve(RoomForLines(text));
        LineReader block_lines(text);
        for (std::string_view row; block_lines.Next(row);) {
          // Blank lines carry no row and are not written back.
          if (Trim(row).empty()) continue;
          block.rows.push_back({row});
          // A running number is ASCII whatever the code page, so it reads
          // the same in the line as held.
          if (has_lp) {
            const std::optional<std::int32_t> lp =
                ParseIntegerText(Trim(FieldOf(row, lp_column)));
            if (lp && *lp > block.max_lp) block.max_lp = *lp;
          }
        }
        return block;
      },
      [&](RowBlock& block) {
        rows.insert(rows.end(), block.rows.begin(), block.rows.end());
        header.MaxLP = std::max(header.MaxLP, block.max_lp);
      });
  return header;
}

bool TryGetColumn(const ColumnMap& column_index, std::string_view name,
                  int& position) {
  const auto it = column_index.find(name);
  if (it == column_index.end()) {
    position = -1;
    return false;
  }
  position = it->second;
  return true;
}

void EnsureColumn(ColumnMap& column_index, std::string_view name,
                  std::vector<std::string_view>& header) {
  int position;
  if (TryGetColumn(column_index, name, position)) return;
  column_index.emplace(name, static_cast<int>(header.size()));
  header.push_back(name);
}

std::string_view FieldOf(const TKsiegaRow& row, int column) {
  return FieldOf(row.Raw, column);
}

}  // namespace ankieta
