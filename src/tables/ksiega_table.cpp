#include "tables/ksiega_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ankieta {

namespace {

// Writes fields joined by tabs, padded with empty fields to width, and the
// line break at out; returns the end of what it wrote.
char* WriteLine(const std::vector<std::string_view>& fields, std::size_t width,
                char* out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) *out++ = '\t';
    if (!fields[i].empty()) {
      std::memcpy(out, fields[i].data(), fields[i].size());
      out += fields[i].size();
    }
  }
  // Empty padding fields are just their tabs.
  if (width > fields.size()) {
    const std::size_t tabs = width - std::max<std::size_t>(fields.size(), 1);
    std::memset(out, '\t', tabs);
    out += tabs;
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

std::size_t LineSize(const std::vector<std::string_view>& fields,
                     std::size_t width) {
  std::size_t size = 0;
  for (std::string_view field : fields) size += field.size();
  const std::size_t count = std::max(fields.size(), width);
  return size + (count > 0 ? count - 1 : 0) + 2;  // tabs, CR LF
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
    // Room for the header's width from the start: the run widens every row
    // it fills to the header, which must not copy the row again.
    TKsiegaRow& row = rows.emplace_back();
    row.Raw.reserve(std::max(fields.size(), header.Names.size()));
    row.Raw.assign(fields.begin(), fields.end());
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
  std::string out(total, '\0');
  char* write = WriteLine(header, 0, out.data());
  for (const TKsiegaRow& row : rows) write = WriteLine(row.Raw, width, write);
  return out;
}

void SaveKsiegaTable(const Env& env, const std::string& file_name,
                     const std::vector<std::string_view>& header,
                     const std::vector<TKsiegaRow>& rows) {
  env.WriteFileAtomically(file_name, FormatKsiegaTable(header, rows));
}

}  // namespace ankieta
