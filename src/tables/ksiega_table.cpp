#include "tables/ksiega_table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "base/parallel.h"

namespace ankieta {

namespace {

// Writes fields joined by tabs, padded with empty fields to width, and the
// line break at out; returns the end of what it wrote.
template <typename Fields>
char* WriteLine(const Fields& fields, std::size_t width, char* out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) *out++ = '\t';
    const std::string_view field = fields[i];
    if (!field.empty()) {
      std::memcpy(out, field.data(), field.size());
      out += field.size();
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

template <typename Fields>
std::size_t LineSize(const Fields& fields, std::size_t width) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) size += fields[i].size();
  const std::size_t count = std::max(fields.size(), width);
  return size + (count > 0 ? count - 1 : 0) + 2;  // tabs, CR LF
}

}  // namespace

KsiegaHeader LoadKsiegaTable(const Env& env, const std::string& path,
                             TextArena& arena, std::vector<TKsiegaRow>& rows,
                             std::size_t room_for_more) {
  const LineList lines = LoadTextLines(env, path, arena);
  if (lines.empty()) throw Error("ksiega.tab: plik pusty.");

  KsiegaHeader header;
  header.names = SplitFields(lines[0]);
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
  rows.reserve(rows.size() + lines.size() - 1 + room_for_more);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Blank lines carry no row and are not written back.
    if (Trim(line).empty()) continue;
    // Room for the header's width from the start: the run widens every row
    // it fills to the header, which must not copy the row again.
    TKsiegaRow& row = rows.emplace_back();
    row.Raw.AssignSplit(line, header.names.size(), &arena);
    if (has_lp && static_cast<std::size_t>(lp_column) < row.Raw.size()) {
      const std::optional<std::int32_t> lp =
          ParseIntegerText(Trim(row.Raw[lp_column]));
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

void EnsureRowLength(FieldList& fields, int position) {
  if (position < 0) return;
  const std::size_t needed = static_cast<std::size_t>(position) + 1;
  if (fields.size() < needed) fields.resize(needed);
}

namespace {

// Appends the bytes of the header (when with_header is set) and of rows
// [begin, end) to out, measured first so that out grows once.
void AppendTablePart(const std::vector<std::string_view>& header,
                     const std::vector<TKsiegaRow>& rows, std::size_t begin,
                     std::size_t end, bool with_header, std::string& out) {
  const std::size_t width = header.size();
  std::size_t size = with_header ? LineSize(header, 0) : 0;
  for (std::size_t i = begin; i < end; ++i)
    size += LineSize(rows[i].Raw, width);
  const std::size_t start = out.size();
  out.resize(start + size);
  char* write = out.data() + start;
  if (with_header) write = WriteLine(header, 0, write);
  for (std::size_t i = begin; i < end; ++i)
    write = WriteLine(rows[i].Raw, width, write);
}

}  // namespace

std::string FormatKsiegaTable(const std::vector<std::string_view>& header,
                              const std::vector<TKsiegaRow>& rows) {
  std::string out;
  AppendTablePart(header, rows, 0, rows.size(), /*with_header=*/true, out);
  return out;
}

void SaveKsiegaTable(const Env& env, const std::string& file_name,
                     const std::vector<std::string_view>& header,
                     const std::vector<TKsiegaRow>& rows) {
  const std::unique_ptr<ReplacingFile> file = env.NewReplacingFile(file_name);
  // The table goes out in pieces of a few megabytes, each made while the
  // one before is being written: a county's table is written as it is made,
  // on two cores, without a copy of all of it in memory.
  constexpr std::size_t kRowsPerPiece = std::size_t{1} << 15;
  const std::size_t piece_count =
      std::max<std::size_t>(1, (rows.size() + kRowsPerPiece - 1) / kRowsPerPiece);
  auto make = [&](std::size_t piece, std::string& out) {
    const std::size_t begin = piece * kRowsPerPiece;
    out.clear();
    AppendTablePart(header, rows, begin,
                    std::min(rows.size(), begin + kRowsPerPiece),
                    /*with_header=*/piece == 0, out);
  };
  std::string pieces[2];
  make(0, pieces[0]);
  for (std::size_t piece = 0; piece < piece_count; ++piece) {
    RunBothHalves(rows.size() >= kTwoThreadsThreshold, [&](int half) {
      if (half == 0) {
        file->Append(pieces[piece % 2]);
      } else if (piece + 1 < piece_count) {
        make(piece + 1, pieces[(piece + 1) % 2]);
      }
    });
  }
  file->Commit();
}

}  // namespace ankieta
