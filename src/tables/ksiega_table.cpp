#include "tables/ksiega_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "base/parallel.h"
#include "tables/byte_scan.h"

namespace ankieta {

namespace {

// The field at column of a line, as it lies; empty beyond the line's end.
std::string_view FieldOf(std::string_view line, int column) {
  return FieldOfLine(line, static_cast<std::size_t>(column))
      .value_or(std::string_view());
}

std::size_t FieldCount(std::string_view line) {
  return line.empty() ? 0 : CountByte(line, '\t') + 1;
}

// Writes one row's line at the end of out: its fields joined by tabs, the
// written cells in their columns, padded with empty fields to width,
// decoded, and CR LF. A row with nothing written is its line decoded whole;
// one with written cells is copied in the runs of fields between them.
class RowWriter {
 public:
  RowWriter(std::size_t width, const WrittenCells& written,
            const TextDecoder& decoder)
      : width_(width), written_(written), decoder_(decoder) {}

  void Append(const TKsiegaRow& row, std::string& out) {
    const std::string_view raw = row.Raw;
    raw_ = raw;
    raw_fields_ = FieldCount(raw);
    pos_ = 0;
    next_ = 0;
    out_ = &out;
    cells_count_ = 0;
    // The written cells in column order (a few: sorted by insertion).
    written_.ForEachWritten(row.written, [&](int column, std::string_view text) {
      std::size_t at = cells_count_++;
      for (; at > 0 && cells_[at - 1].column > static_cast<std::size_t>(column);
           --at)
        cells_[at] = cells_[at - 1];
      cells_[at] = {static_cast<std::size_t>(column), text};
    });
    std::size_t count = std::max(raw_fields_, width_);
    for (std::size_t i = 0; i < cells_count_; ++i) {
      const Cell& cell = cells_[i];
      count = std::max(count, cell.column + 1);
      Fields(cell.column);
      if (cell.column > 0) out.push_back('\t');
      decoder_.AppendDecoded(cell.text, out);
      SkipField();
    }
    Fields(count);
    out.append("\r\n");
  }

 private:
  struct Cell {
    std::size_t column;
    std::string_view text;
  };

  // Fields next_ to end - 1 as read (empty beyond the line's end).
  void Fields(std::size_t end) {
    if (next_ >= end) return;
    if (next_ < raw_fields_) {
      if (next_ > 0) out_->push_back('\t');
      const std::size_t last = std::min(end, raw_fields_);
      std::size_t stop = pos_;
      for (std::size_t field = next_; field < last; ++field) {
        const std::size_t tab = FindTab(raw_, stop);
        stop = tab == std::string_view::npos ? raw_.size() : tab;
        if (field + 1 < last) ++stop;
      }
      decoder_.AppendDecoded(raw_.substr(pos_, stop - pos_), *out_);
      pos_ = std::min(stop + 1, raw_.size());
      next_ = last;
    }
    for (; next_ < end; ++next_)
      if (next_ > 0) out_->push_back('\t');
  }

  // Passes over field next_ of the line, written instead.
  void SkipField() {
    if (next_ < raw_fields_) {
      const std::size_t tab = FindTab(raw_, pos_);
      pos_ = tab == std::string_view::npos ? raw_.size() : tab + 1;
    }
    ++next_;
  }

  const std::size_t width_;
  const WrittenCells& written_;
  const TextDecoder& decoder_;
  std::string_view raw_;
  std::size_t raw_fields_ = 0;
  std::size_t pos_ = 0;   // where field next_ begins in raw_
  std::size_t next_ = 0;  // the next field to write
  std::string* out_ = nullptr;
  std::array<Cell, WrittenCells::kMaxColumns> cells_;
  std::size_t cells_count_ = 0;
};

// Appends the header line (when with_header is set) and rows [begin, end)
// to out.
void AppendTablePart(const KsiegaHeader& header,
                     const std::vector<TKsiegaRow>& rows, std::size_t begin,
                     std::size_t end, bool with_header,
                     const WrittenCells& written, std::string& out) {
  if (with_header) {
    for (std::size_t i = 0; i < header.names.size(); ++i) {
      if (i > 0) out.push_back('\t');
      out.append(header.names[i]);
    }
    out.append("\r\n");
  }
  RowWriter writer(header.names.size(), written, *header.decoder);
  for (std::size_t i = begin; i < end; ++i) writer.Append(rows[i], out);
}

}  // namespace

KsiegaHeader LoadKsiegaTable(const ExportText& ksiega, TextArena& arena,
                             std::vector<TKsiegaRow>& rows,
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
  rows.reserve(rows.size() + CountLineFeeds(ksiega.text) + room_for_more);
  while (lines.Next(line)) {
    // Blank lines carry no row and are not written back.
    if (Trim(line).empty()) continue;
    rows.push_back({line});
    // A running number is ASCII whatever the code page, so it reads the
    // same in the line as held.
    if (has_lp) {
      const std::optional<std::int32_t> lp =
          ParseIntegerText(Trim(FieldOf(line, lp_column)));
      if (lp && *lp > header.MaxLP) header.MaxLP = *lp;
    }
  }
  return header;
}

KsiegaHeader LoadKsiegaTable(const Env& env, const std::string& path,
                             TextArena& arena, std::vector<TKsiegaRow>& rows) {
  return LoadKsiegaTable(ReadExportAsUtf8(env, path, arena), arena, rows);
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

std::string_view CellOf(const TKsiegaRow& row, int column,
                        const WrittenCells& written) {
  if (const std::optional<std::string_view> text =
          written.Written(row.written, column))
    return *text;
  return FieldOf(row.Raw, column);
}

std::string FormatKsiegaTable(const KsiegaHeader& header,
                              const std::vector<TKsiegaRow>& rows,
                              const WrittenCells& written) {
  std::string out;
  AppendTablePart(header, rows, 0, rows.size(), /*with_header=*/true, written,
                  out);
  return out;
}

void SaveKsiegaTable(const Env& env, const std::string& file_name,
                     const KsiegaHeader& header,
                     const std::vector<TKsiegaRow>& rows,
                     const WrittenCells& written) {
  const std::unique_ptr<ReplacingFile> file = env.NewReplacingFile(file_name);
  // The table goes out in pieces of a few megabytes, each made (its rows
  // decoded) while the one before is being written: a county's table is
  // written as it is made, on two cores, without a copy of all of it in
  // memory.
  constexpr std::size_t kRowsPerPiece = std::size_t{1} << 15;
  const std::size_t piece_count = std::max<std::size_t>(
      1, (rows.size() + kRowsPerPiece - 1) / kRowsPerPiece);
  auto make = [&](std::size_t piece, std::string& out) {
    const std::size_t begin = piece * kRowsPerPiece;
    out.clear();
    AppendTablePart(header, rows, begin,
                    std::min(rows.size(), begin + kRowsPerPiece),
                    /*with_header=*/piece == 0, written, out);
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
