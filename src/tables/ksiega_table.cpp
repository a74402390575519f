#include "tables/ksiega_table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "tables/two_halves.h"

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

namespace {

// The table's bytes, laid out for two threads: the header and the first
// half of the rows, then the second half.
class TableText {
 public:
  TableText(const std::vector<std::string_view>& header,
            const std::vector<TKsiegaRow>& rows)
      : header_(header), rows_(rows), parallel_(rows.size() >= kTwoThreadsThreshold) {
    RunBothHalves(parallel_, [&](int half) {
      std::size_t size = half == 0 ? LineSize(header_, 0) : 0;
      for (std::size_t i = Begin(half); i < End(half); ++i)
        size += LineSize(rows_[i].Raw, header_.size());
      half_sizes_[half] = size;
    });
  }

  std::size_t size() const { return half_sizes_[0] + half_sizes_[1]; }

  // Writes the size() bytes at out.
  void WriteTo(char* out) const {
    RunBothHalves(parallel_, [&](int half) {
      char* write = out + (half == 0 ? 0 : half_sizes_[0]);
      if (half == 0) write = WriteLine(header_, 0, write);
      for (std::size_t i = Begin(half); i < End(half); ++i)
        write = WriteLine(rows_[i].Raw, header_.size(), write);
    });
  }

 private:
  std::size_t Begin(int half) const { return half == 0 ? 0 : rows_.size() / 2; }
  std::size_t End(int half) const {
    return half == 0 ? rows_.size() / 2 : rows_.size();
  }

  const std::vector<std::string_view>& header_;
  const std::vector<TKsiegaRow>& rows_;
  const bool parallel_;
  std::size_t half_sizes_[2] = {0, 0};
};

}  // namespace

std::string FormatKsiegaTable(const std::vector<std::string_view>& header,
                              const std::vector<TKsiegaRow>& rows) {
  const TableText text(header, rows);
  std::string out(text.size(), '\0');
  text.WriteTo(out.data());
  return out;
}

void SaveKsiegaTable(const Env& env, const std::string& file_name,
                     const std::vector<std::string_view>& header,
                     const std::vector<TKsiegaRow>& rows) {
  // The table can run to hundreds of megabytes: measured first, so that it
  // is built in one buffer, which is not cleared before it is written over.
  const TableText text(header, rows);
  const std::unique_ptr<char[]> bytes =
      std::make_unique_for_overwrite<char[]>(text.size());
  text.WriteTo(bytes.get());
  env.WriteFileAtomically(file_name, std::string_view(bytes.get(), text.size()));
}

}  // namespace ankieta
