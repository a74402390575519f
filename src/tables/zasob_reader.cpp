#include "tables/zasob_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/parallel.h"

namespace ankieta {

namespace {

constexpr char kHeaderMessage[] =
    "zasob.tab: brak wymaganych kolumn o nazwach (NUMER, OPERAT, "
    "D_PRZYJECIA). Plik należy wyeksportować z włączoną opcją \"Eksportuj "
    "nazwy pól\".";

}  // namespace

void LoadZasobTable(const Env& env, Workers& workers, const ExportText& zasob,
                    ZasobRecords& records, ZasobMap& zasob_by_numer,
                    ZasobMap& zasob_by_operat, UnusedLines& unused_lines) {
  LineReader lines(zasob.text);
  std::string_view line;
  const TextDecoder& decoder = *zasob.decoder;
  if (!lines.Next(line)) {
    unused_lines.Sort(workers, decoder);
    return;
  }

  std::string scratch;
  std::vector<std::string> names;
  for (std::string_view name : SplitFields(line))
    names.emplace_back(decoder.Decode(name, scratch));
  const std::vector<std::string_view> header(names.begin(), names.end());
  const int numer_column = FindColumn(header, "NUMER");
  const int operat_column = FindColumn(header, "OPERAT");
  const int date_column = FindColumn(header, "D_PRZYJECIA");
  if (numer_column < 0 || operat_column < 0 || date_column < 0) {
    throw Error(kHeaderMessage);
  }

  // The accepted lines, up to the first wrong date: lines with text and
  // fields up to the acceptance date (a line cut short before it is left out
  // of the maps and of the report alike). Each gives a record and a line of
  // the set, under one number.
  const auto needed_fields = static_cast<std::size_t>(std::max(
                                 {numer_column, operat_column, date_column})) +
                             1;
  const auto date_fields = static_cast<std::size_t>(date_column) + 1;
  const TimeZone& zone = env.LocalZone();
  const std::size_t first = records.size();
  // Room for every line, made once rather than by doubling.
  const std::size_t line_feeds = CountLineFeeds(zasob.text);
  records.reserve(first + line_feeds);
  unused_lines.ReserveMore(line_feeds);
  std::optional<Error> wrong_date;
  std::vector<std::string_view> fields;
  // Line numbers count the header and every blank line, as an editor shows
  // them, so that the user finds the line.
  for (std::size_t number = 2; lines.Next(line); ++number) {
    if (Trim(line).empty()) continue;
    SplitFieldsUpTo(line, needed_fields, fields);
    if (fields.size() < date_fields) continue;
    // A date is ASCII whatever the code page; any other field is decoded
    // for its reading (and for the message).
    const std::string_view date_field =
        decoder.Decode(fields[date_column], scratch);
    TDateTime date = 0;
    if (!TryParseDate(date_field, zone, date)) {
      wrong_date =
          Error("zasob.tab: niepoprawna D_PRZYJECIA w wierszu " +
                std::to_string(number) + " (" + std::string(date_field) + ")");
      break;
    }
    TZasobRec record;
    record.KERG = Trim(FieldAt(fields, numer_column));
    record.OPERAT = Trim(FieldAt(fields, operat_column));
    record.SourceLine = line;
    record.DataPrzyjecia = WholeDay(date);
    records.Add(record);
    unused_lines.Add(line);
  }

  // Each map holds every record under its own key; a later line under the
  // same key wins.
  auto fill_maps = [&] {
    const std::size_t count = records.size();
    zasob_by_numer.reserve(zasob_by_numer.size() + count - first);
    zasob_by_operat.reserve(zasob_by_operat.size() + count - first);
    zasob_by_numer.PutAll(workers, static_cast<std::uint32_t>(first),
                          static_cast<std::uint32_t>(count));
    zasob_by_operat.PutAll(workers, static_cast<std::uint32_t>(first),
                           static_cast<std::uint32_t>(count));
  };
  // The records and lines before a wrong date stay.
  if (wrong_date) {
    fill_maps();
    throw *wrong_date;
  }
  // A county's lines are put in collation order (one of the costliest
  // steps of the run) on another thread while this one fills the maps.
  RunBothHalves(records.size() - first >= kTwoThreadsThreshold, [&](int half) {
    if (half == 0) {
      fill_maps();
    } else {
      unused_lines.Sort(workers, decoder);
    }
  });
}

void LoadZasobTable(const Env& env, Workers& workers, const std::string& path,
                    TextArena& arena, ZasobRecords& records,
                    ZasobMap& zasob_by_numer, ZasobMap& zasob_by_operat,
                    UnusedLines& unused_lines) {
  LoadZasobTable(env, workers, ReadExportAsUtf8(env, path, arena), records,
                 zasob_by_numer, zasob_by_operat, unused_lines);
}

}  // namespace ankieta
