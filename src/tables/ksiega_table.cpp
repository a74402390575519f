#include "tables/ksiega_table.h"

#include <algorithm>
#include <array>
#include <atomic>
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

// A piece of the output being made: memory of its own that the text fills
// without clearing it first, grown (rarely) as it fills. Pieces lie side by
// side in a round, and each is written row by row by one of two cores: a
// cache line of its own keeps the other core's piece from being fetched
// back and forth with it at every row.
class alignas(64) Piece {
 public:
  // Room for n more bytes at the end; write them, then Advance.
  char* Room(std::size_t n) {
    if (capacity_ - size_ < n) {
      const std::size_t grown = std::max(capacity_ * 2, size_ + n);
      auto data = std::make_unique_for_overwrite<char[]>(grown);
      if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
      data_ = std::move(data);
      capacity_ = grown;
    }
    return data_.get() + size_;
  }
  void Advance(char* end) {
    size_ = static_cast<std::size_t>(end - data_.get());
  }
  void Clear() { size_ = 0; }
  std::string_view text() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Writes a row's line at the end of a piece: its fields joined by tabs, the
// written cells in their columns, padded with empty fields to width,
// decoded, and CR LF. A row with nothing written is its line decoded whole;
// one with written cells is copied in the runs of fields between them.
class RowWriter {
 public:
  RowWriter(std::size_t width, const WrittenCells& written,
            const TextDecoder& decoder)
      : width_(width),
        written_(written),
        decoder_(decoder),
        grow_(decoder.MaxBytesPerByte()) {}

  void Append(const TKsiegaRow& row, Piece& piece) {
    raw_ = row.Raw;
    raw_fields_ = FieldCount(raw_);
    pos_ = 0;
    next_ = 0;
    cells_count_ = 0;
    // The written cells in column order (a few: sorted by insertion).
    std::size_t room = raw_.size() * grow_;
    written_.ForEachWritten(row.written, [&](int column,
                                             std::string_view text) {
      std::size_t at = cells_count_++;
      for (; at > 0 && cells_[at - 1].column > static_cast<std::size_t>(column);
           --at)
        cells_[at] = cells_[at - 1];
      cells_[at] = {static_cast<std::size_t>(column), text};
      room += text.size() * grow_;
    });
    std::size_t count = std::max(raw_fields_, width_);
    if (cells_count_ > 0)
      count = std::max(count, cells_[cells_count_ - 1].column + 1);
    // Every field's text, a tab between fields, CR LF and the decoder's
    // scratch bytes.
    out_ = piece.Room(room + count + 2 + 3);
    for (std::size_t i = 0; i < cells_count_; ++i) {
      const Cell& cell = cells_[i];
      Fields(cell.column);
      if (cell.column > 0) *out_++ = '\t';
      out_ = decoder_.DecodeInto(cell.text, out_);
      SkipField();
    }
    Fields(count);
    *out_++ = '\r';
    *out_++ = '\n';
    piece.Advance(out_);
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
    for (; next_ < end; ++next_)
      if (next_ > 0) *out_++ = '\t';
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
  std::array<Cell, WrittenCells::kMaxColumns> cells_;
  std::size_t cells_count_ = 0;
};

// Makes the piece of the header line (when with_header is set) and rows
// [begin, end).
void MakePiece(const KsiegaHeader& header, const std::vector<TKsiegaRow>& rows,
               std::size_t begin, std::size_t end, bool with_header,
               const WrittenCells& written, Piece& piece) {
  piece.Clear();
  if (with_header) {
    std::string line;
    for (std::size_t i = 0; i < header.names.size(); ++i) {
      if (i > 0) line.push_back('\t');
      line.append(header.names[i]);
    }
    line.append("\r\n");
    char* out = piece.Room(line.size());
    std::memcpy(out, line.data(), line.size());
    piece.Advance(out + line.size());
  }
  RowWriter writer(header.names.size(), written, *header.decoder);
  // A row's written cells lie apart from the rows, most of a county's rows
  // have some, and the run waits for each: they are fetched rows ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = begin; i < end; ++i) {
    if (i + kAhead < end) written.Prefetch(rows[i + kAhead].written);
    writer.Append(rows[i], piece);
  }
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
  Piece piece;
  MakePiece(header, rows, 0, rows.size(), /*with_header=*/true, written, piece);
  return std::string(piece.text());
}

std::unique_ptr<ReplacingFile> WriteKsiegaTable(
    const Env& env, const std::string& file_name, const KsiegaHeader& header,
    const std::vector<TKsiegaRow>& rows, const WrittenCells& written) {
  std::unique_ptr<ReplacingFile> file = env.NewReplacingFile(file_name);
  // The table goes out in pieces of about a megabyte, made on both cores
  // without a copy of all of it in memory. Making a piece (its rows
  // decoded) takes about three times as long as writing it past the
  // system's cache, and a core that writes makes nothing meanwhile. So the
  // pieces go in rounds: both cores make the round's pieces, each taking the
  // next one not yet taken, and the first core begins the round by writing
  // the pieces of the round before (the output stage at 10^6: 0.51 -> 0.46-0.48
  // s against writing each pair of pieces after making it).
  constexpr std::size_t kRowsPerPiece = std::size_t{1} << 13;
  constexpr std::size_t kPiecesPerRound = 8;
  const std::size_t piece_count = std::max<std::size_t>(
      1, (rows.size() + kRowsPerPiece - 1) / kRowsPerPiece);
  std::array<Piece, kPiecesPerRound> rounds[2];
  auto write = [&](const std::array<Piece, kPiecesPerRound>& pieces) {
    for (const Piece& piece : pieces)
      if (!piece.text().empty()) file->Append(piece.text());
  };
  int making = 0;  // the round being made; the other waits to be written
  for (std::size_t first = 0; first < piece_count;
       first += kPiecesPerRound, making ^= 1) {
    const std::size_t end = std::min(piece_count, first + kPiecesPerRound);
    for (Piece& piece : rounds[making]) piece.Clear();
    std::atomic<std::size_t> next_piece = first;
    RunBothHalves(rows.size() >= kTwoThreadsThreshold, [&](int half) {
      if (half == 0) write(rounds[making ^ 1]);
      for (std::size_t piece; (piece = next_piece++) < end;) {
        const std::size_t begin = piece * kRowsPerPiece;
        MakePiece(
            header, rows, begin, std::min(rows.size(), begin + kRowsPerPiece),
            /*with_header=*/piece == 0, written, rounds[making][piece - first]);
      }
    });
  }
  write(rounds[making ^ 1]);
  return file;
}

void SaveKsiegaTable(const Env& env, const std::string& file_name,
                     const KsiegaHeader& header,
                     const std::vector<TKsiegaRow>& rows,
                     const WrittenCells& written) {
  WriteKsiegaTable(env, file_name, header, rows, written)->Commit();
}

}  // namespace ankieta
