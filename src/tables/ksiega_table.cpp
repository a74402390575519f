#include "tables/ksiega_table.h"

#include <algorithm>
#include <utility>

namespace ankieta {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// Appends fields joined by tabs, padded with empty fields to width, and the
// line break.
void AppendLine(const std::vector<std::string_view>& fields, std::size_t width,
                std::string& out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back('\t');
    out.append(fields[i]);
  }
  // Empty padding fields are just their tabs.
  if (width > fields.size()) {
    out.append(width - std::max<std::size_t>(fields.size(), 1), '\t');
  }
  out.append(kLineBreak);
}

std::size_t LineSize(const std::vector<std::string_view>& fields,
                     std::size_t width) {
  std::size_t size = 0;
  for (std::string_view field : fields) size += field.size();
  const std::size_t count = std::max(fields.size(), width);
  return size + (count > 0 ? count - 1 : 0) + kLineBreak.size();
}

}  // namespace

KsiegaHeader LoadKsiegaTable(const Env& env, const std::string& path,
                             TextArena& arena, std::vector<TKsiegaRow>& rows) {
  const LineList lines = LoadTextLines(env, path, arena);
  if (lines.empty()) throw Error("ksiega.tab: plik pusty.");

  KsiegaHeader header;
  header.Names = SplitFields(lines[0]);
  // A name that appears twice is found at its later column; the earlier one
  // still passes through to the output untouched.
  for (std::size_t i = 0; i < header.Names.size(); ++i) {
    const std::string_view key = Trim(header.Names[i]);
    if (!key.empty()) {
      header.ColumnIndex.insert_or_assign(key, static_cast<int>(i));
    }
  }
  EnsureColumn(header.ColumnIndex, "ZASOB_D_PRZYJ_OPER", header.Names);
  EnsureColumn(header.ColumnIndex, "KONTUR_D_ZATW_OPER", header.Names);

  int lp_column = -1;
  const bool has_lp = TryGetColumn(header.ColumnIndex, "LP", lp_column);
  rows.reserve(rows.size() + lines.size() - 1);
  std::vector<std::string_view> fields;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Blank lines carry no row and are not written back.
    if (Trim(line).empty()) continue;
    SplitFields(line, fields);
    // Copied into a vector of the exact size: one allocation per row.
    rows.push_back(TKsiegaRow{std::vector<std::string_view>(fields)});
    if (has_lp && static_cast<std::size_t>(lp_column) < fields.size()) {
      const std::optional<std::int32_t> lp =
          ParseIntegerText(Trim(fields[lp_column]));
      if (lp && *lp > header.MaxLP) header.MaxLP = *lp;
    }
  }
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

void EnsureRowLength(std::vector<std::string_view>& fields, int position) {
  if (position < 0) return;
  const std::size_t needed = static_cast<std::size_t>(position) + 1;
  if (fields.size() < needed) fields.resize(needed);
}

std::string FormatKsiegaTable(const std::vector<std::string_view>& header,
                              const std::vector<TKsiegaRow>& rows) {
  const std::size_t width = header.size();
  // The table can run to hundreds of megabytes: measure first, so the text
  // is built in one allocation.
  std::size_t total = LineSize(header, 0);
  for (const TKsiegaRow& row : rows) total += LineSize(row.Raw, width);
  std::string out;
  out.reserve(total);
  AppendLine(header, 0, out);
  for (const TKsiegaRow& row : rows) AppendLine(row.Raw, width, out);
  return out;
}

void SaveKsiegaTable(const Env& env, const std::string& file_name,
                     const std::vector<std::string_view>& header,
                     const std::vector<TKsiegaRow>& rows) {
  env.WriteFileAtomically(file_name, FormatKsiegaTable(header, rows));
}

}  // namespace ankieta
