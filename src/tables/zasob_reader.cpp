#include "tables/zasob_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace ankieta {

namespace {

constexpr char kHeaderMessage[] =
    "zasob.tab: brak wymaganych kolumn o nazwach (NUMER, OPERAT, "
    "D_PRZYJECIA). Plik należy wyeksportować z włączoną opcją \"Eksportuj "
    "nazwy pól\".";

// Where the three columns stand.
struct ZasobColumns {
  int numer;
  int operat;
  int date;
};

// The columns of the header line; raises the header message for a column
// it lacks.
ZasobColumns FindZasobColumns(std::string_view line,
                              const TextDecoder& decoder) {
  std::string scratch;
  std::vector<std::string> names;
  for (std::string_view name : SplitFields(line))
    names.emplace_back(decoder.Decode(name, scratch));
  const std::vector<std::string_view> header(names.begin(), names.end());
  const ZasobColumns columns{FindColumn(header, "NUMER"),
                             FindColumn(header, "OPERAT"),
                             FindColumn(header, "D_PRZYJECIA")};
  if (columns.numer < 0 || columns.operat < 0 || columns.date < 0)
    throw Error(kHeaderMessage);
  return columns;
}

// A worker's room for splitting and decoding a line.
struct LineScratch {
  std::vector<std::string_view> fields;
  std::string decoded;
};

// A block of the register's lines as read: the records of its accepted
// lines, up to its first wrong date if it has one. They are kept as the
// run's table keeps them, so that taking a block in file order only appends
// it.
struct ZasobBlock {
  ZasobRecords records;
  std::size_t lines = 0;  // blank ones too; up to the wrong date
  std::optional<std::string> wrong_date;  // the field as split, decoded
};

// Reads the accepted lines of a block: lines with text and fields up to
// the acceptance date (a line cut short before it is left out of the maps
// and of the report alike).
ZasobBlock ReadZasobBlock(std::string_view text, const ZasobColumns& columns,
                          const TextDecoder& decoder, const TimeZone& zone,
                          LineScratch& scratch) {
  const auto needed_fields =
      static_cast<std::size_t>(
          std::max({columns.numer, columns.operat, columns.date})) +
      1;
  ZasobBlock block;
  block.records.reserve(RoomForLines(text));
  LineReader lines(text);
  for (std::string_view line; lines.Next(line);) {
    ++block.lines;
    if (Trim(line).empty()) continue;
    SplitFieldsUpTo(line, needed_fields, scratch.fields);
    if (scratch.fields.size() <= static_cast<std::size_t>(columns.date))
      continue;
    // A date is ASCII whatever the code page; any other field is decoded
    // for its reading (and for the message).
    const std::string_view date_field =
        decoder.Decode(scratch.fields[columns.date], scratch.decoded);
    TDateTime date = 0;
    if (!TryParseDate(date_field, zone, date)) {
      block.wrong_date = std::string(date_field);
      break;
    }
    block.records.Add({Trim(FieldAt(scratch.fields, columns.numer)),
                       Trim(FieldAt(scratch.fields, columns.operat)),
                       WholeDay(date), line});
  }
  return block;
}

}  // namespace

void LoadZasobTable(const Env& env, Workers& workers, const ExportText& zasob,
                    ZasobRecords& records, ZasobMap& zasob_by_numer,
                    ZasobMap& zasob_by_operat, UnusedLines& unused_lines) {
  LineReader lines(zasob.text);
  std::string_view line;
  const TextDecoder& decoder = *zasob.decoder;
  // The set of lines is the records' lines, under the records' numbers.
  const auto sort_lines = [&] {
    unused_lines.Sort(
        workers, records.size(),
        [&](std::uint32_t number) { return records.LineOf(number); }, decoder);
  };
  if (!lines.Next(line)) {
    sort_lines();
    return;
  }
  const ZasobColumns columns = FindZasobColumns(line, decoder);
  const std::string_view data = lines.rest();
  const TimeZone& zone = env.LocalZone();
  const std::size_t first = records.size();
  // Room for every line, made once rather than by doubling.
  const std::size_t line_feeds = CountLineFeeds(workers, data);
  records.reserve(first + line_feeds);
  // The lines are read in blocks on all workers and their records taken in
  // file order up to the first wrong date. Line numbers count the header
  // and every blank line, as an editor shows them, so that the user finds
  // the line.
  std::optional<Error> wrong_date;
  std::size_t lines_taken = 1;
  ReadLineBlocks<ZasobBlock, LineScratch>(
      workers, data, [] { return LineScratch(); },
      [&](LineScratch& state, std::string_view block) {
        return ReadZasobBlock(block, columns, decoder, zone, state);
      },
      [&](ZasobBlock& block) {
        if (wrong_date) return;
        records.Append(block.records);
        lines_taken += block.lines;
        if (block.wrong_date)
          wrong_date = Error("zasob.tab: niepoprawna D_PRZYJECIA w wierszu " +
                             std::to_string(lines_taken) + " (" +
                             *block.wrong_date + ")");
      });

  // Each map holds every record under its own key; a later line under the
  // same key wins. The records before a wrong date stay.
  const std::size_t count = records.size();
  zasob_by_numer.PutAll(workers, static_cast<std::uint32_t>(first),
                        static_cast<std::uint32_t>(count));
  zasob_by_operat.PutAll(workers, static_cast<std::uint32_t>(first),
                         static_cast<std::uint32_t>(count));
  if (wrong_date) throw *wrong_date;
  sort_lines();
}

}  // namespace ankieta
