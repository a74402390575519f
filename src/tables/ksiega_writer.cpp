#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/piece_writer.h"
#include "tables/byte_scan.h"
#include "tables/ksiega_table.h"

namespace ankieta {

namespace {

std::size_t FieldCount(std::string_view line) {
  return line.empty() ? 0 : CountByte(line, '\t') + 1;
}

// A line's field count not yet counted.
constexpr std::size_t kUncounted = std::numeric_limits<std::size_t>::max();

// A place in the output table: before field `field` of line `line` (0 the
// header line, i + 1 row i). Within a row's line (field > 0), `at` is where
// that field begins in the line as read (the line's end past its last
// field), and `fields` the line's field count as read.
struct TablePlace {
  std::size_t line = 0;
  std::size_t field = 0;
  std::size_t at = 0;
  std::size_t fields = kUncounted;
};

// Writes a part of a row's line at the end of a piece: its fields joined by
// tabs, the written cells in their columns, padded with empty fields to
// width, decoded, and CR LF after the line's last field. A row with nothing
// written is its line decoded whole; one with written cells is copied in
// the runs of fields between them.
class RowWriter {
 public:
  RowWriter(std::size_t width, const WrittenCells& written,
            const TextDecoder& decoder)
      : width_(width),
        written_(written),
        decoder_(decoder),
        grow_(decoder.MaxBytesPerByte()) {}

  // The fields of row from `from` (within the row's line) up to `to`, or
  // to the line's end when `to` lies in a later line.
  void Write(const TKsiegaRow& row, std::size_t position,
             const TablePlace& from, const TablePlace& to, PieceBuffer& piece) {
    const bool to_line_end = to.line != from.line;
    raw_ = row.Raw;
    raw_fields_ = from.field > 0 ? from.fields
                  : !to_line_end ? to.fields
                                 : FieldCount(raw_);
    pos_ = from.at;
    next_ = from.field;
    CollectCells(position);
    const std::size_t written_end =
        cells_.empty() ? 0 : cells_.back().column + 1;
    const std::size_t count = std::max({raw_fields_, width_, written_end});
    const std::size_t end = to_line_end ? count : to.field;
    const std::size_t stop = to_line_end ? raw_.size() : to.at;
    // Every field's text, a tab between fields, CR LF and the decoder's
    // scratch bytes.
    out_ =
        piece.Room((stop - pos_) * grow_ + cells_.size() * CellValue::kMaxText +
                   (end - next_) + 2 + 3);
    for (const Cell& cell : cells_) {
      if (cell.column < next_) continue;
      if (cell.column >= end) break;
      Fields(cell.column);
      if (cell.column > 0) *out_++ = '\t';
      // A day or a count is ASCII, the same bytes in every code page.
      out_ = cell.value.WriteText(out_);
      SkipField();
    }
    Fields(end);
    if (to_line_end) {
      *out_++ = '\r';
      *out_++ = '\n';
    }
    piece.Advance(out_);
  }

 private:
  struct Cell {
    std::size_t column;
    CellValue value;
  };

  // The written cells of the row at position, in column order: the one
  // place where the writer reaches the cells the run wrote.
  void CollectCells(std::size_t position) {
    cells_.clear();
    written_.ForEachWritten(position, [&](int column, CellValue value) {
      cells_.push_back({static_cast<std::size_t>(column), value});
    });
  }

  // Fields next_ to end - 1 as read (empty beyond the line's end).
  void Fields(std::size_t end) {
    if (next_ >= end) return;
    if (next_ < raw_fields_) {
      if (next_ > 0) *out_++ = '\t';
      const std::size_t last = std::min(end, raw_fields_);
      // Up to the line's last field is the rest of the line, whose tabs
      // need not be looked for (most rows end so).
      std::size_t stop = raw_.size();
      if (last < raw_fields_) {
        stop = pos_;
        for (std::size_t field = next_; field < last; ++field) {
          stop = FindTab(raw_, stop);
          if (field + 1 < last) ++stop;
        }
      }
      out_ = decoder_.DecodeInto(raw_.substr(pos_, stop - pos_), out_);
      pos_ = std::min(stop + 1, raw_.size());
      next_ = last;
    }
    if (next_ < end) {
      // Empty fields: a tab before each but a line's first.
      const std::size_t tabs = end - next_ - (next_ == 0 ? 1 : 0);
      std::memset(out_, '\t', tabs);
      out_ += tabs;
      next_ = end;
    }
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
  const std::size_t grow_;  // the most bytes one byte of text becomes
  std::string_view raw_;
  std::size_t raw_fields_ = 0;
  std::size_t pos_ = 0;   // where field next_ begins in raw_
  std::size_t next_ = 0;  // the next field to write
  char* out_ = nullptr;
  std::vector<Cell> cells_;
};

// Writes header names [first, end) at the end of a piece, a tab before each
// but the line's first, and CR LF when the line ends there.
void WriteHeader(const std::vector<std::string_view>& names, std::size_t first,
                 std::size_t end, bool line_end, PieceBuffer& piece) {
  for (std::size_t i = first; i < end; ++i) {
    if (i > 0) piece.Append("\t");
    piece.Append(names[i]);
  }
  if (line_end) piece.Append("\r\n");
}

// Makes the output table from one place to a later one.
void MakePart(const KsiegaHeader& header, const std::vector<TKsiegaRow>& rows,
              const WrittenCells& written, TablePlace from,
              const TablePlace& to, PieceBuffer& piece) {
  if (from.line == 0) {
    const bool line_end = to.line > 0;
    WriteHeader(header.names, from.field,
                line_end ? header.names.size() : to.field, line_end, piece);
    from = {1};
  }
  RowWriter writer(header.names.size(), written, *header.decoder);
  for (std::size_t line = from.line;
       line < to.line || (line == to.line && to.field > 0); ++line) {
    const std::size_t row = line - 1;
    writer.Write(rows[row], row, line == from.line ? from : TablePlace{line},
                 line == to.line ? to : TablePlace{line + 1}, piece);
  }
}

// Cuts the output table into pieces of about a given size: whole lines
// while they fit, and a line larger than a piece between its fields.
class TableCutter {
 public:
  TableCutter(const KsiegaHeader& header, const std::vector<TKsiegaRow>& rows)
      : names_(header.names), rows_(rows) {
    for (std::string_view name : names_) header_bytes_ += name.size() + 1;
  }

  TablePlace End() const { return {rows_.size() + 1}; }

  // The place about `bytes` of output after from (never from itself).
  TablePlace After(TablePlace from, std::size_t bytes) const {
    std::size_t left = bytes;
    while (from.line < End().line && left > 0) {
      if (from.field == 0) {
        const std::size_t line_bytes = LineBytes(from.line);
        if (line_bytes <= left) {
          left -= line_bytes;
          from = {from.line + 1};
          continue;
        }
        // A line larger than what is left begins the next piece.
        if (left < bytes) break;
      }
      from = WithinLine(from, left);
    }
    return from;
  }

 private:
  // A line's bytes at most, decoding aside: a row's text as read, a tab for
  // each of the header's columns and CR LF.
  std::size_t LineBytes(std::size_t line) const {
    if (line == 0) return header_bytes_ + 2;
    return rows_[line - 1].Raw.size() + names_.size() + 2;
  }

  // The place after fields of from's line worth about `left` bytes (at
  // least one), or the next line's start when the line ends first; takes
  // the bytes passed over from left.
  TablePlace WithinLine(const TablePlace& from, std::size_t& left) const {
    const bool header = from.line == 0;
    const std::string_view raw =
        header ? std::string_view() : rows_[from.line - 1].Raw;
    const std::size_t fields = header           ? names_.size()
                               : from.field > 0 ? from.fields
                                                : FieldCount(raw);
    const std::size_t count = std::max(fields, names_.size());
    std::size_t field = from.field;
    std::size_t at = from.at;
    while (field < count && left > 0) {
      std::size_t bytes;
      if (field < fields) {
        if (header) {
          bytes = names_[field].size();
        } else {
          const std::size_t tab = FindTab(raw, at);
          const std::size_t end =
              tab == std::string_view::npos ? raw.size() : tab;
          bytes = end - at;
          at = std::min(end + 1, raw.size());
        }
        bytes += field > 0 ? 1 : 0;
        ++field;
      } else {
        // Empty fields, a tab each.
        bytes = std::min(count - field, left);
        field += bytes;
      }
      left -= std::min(left, bytes);
    }
    if (field < count) return {from.line, field, at, fields};
    left -= std::min<std::size_t>(left, 2);
    return {from.line + 1};
  }

  const std::vector<std::string_view>& names_;
  const std::vector<TKsiegaRow>& rows_;
  std::size_t header_bytes_ = 0;
};

}  // namespace

std::string FormatKsiegaTable(const KsiegaHeader& header,
                              const std::vector<TKsiegaRow>& rows,
                              const WrittenCells& written) {
  PieceBuffer piece;
  MakePart(header, rows, written, TablePlace{}, TablePlace{rows.size() + 1},
           piece);
  return std::string(piece.text());
}

std::unique_ptr<ReplacingFile> WriteKsiegaTable(
    const Env& env, Workers& workers, const std::string& file_name,
    const KsiegaHeader& header, const std::vector<TKsiegaRow>& rows,
    const WrittenCells& written, std::size_t piece_bytes) {
  std::unique_ptr<ReplacingFile> file = env.NewReplacingFile(file_name);
  const TableCutter cutter(header, rows);
  TablePlace next;  // the first place not yet in a piece
  WritePieces(
      workers,
      [&]() -> PieceMaker {
        if (next.line == cutter.End().line) return {};
        const TablePlace from = next;
        next = cutter.After(from, piece_bytes);
        return [&, from, to = next](PieceBuffer& piece) {
          MakePart(header, rows, written, from, to, piece);
        };
      },
      [&](std::string_view bytes) { file->Append(bytes); });
  return file;
}

}  // namespace ankieta
