#include "tables/zasob_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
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

void LoadZasobTable(const Env& env, const std::string& path, TextArena& arena,
                    ZasobMap& zasob_by_numer, ZasobMap& zasob_by_operat,
                    UnusedLines& unused_lines) {
  const LineList lines = LoadTextLines(env, path, arena);
  if (lines.empty()) {
    unused_lines.Sort();
    return;
  }

  const std::vector<std::string_view> header = SplitFields(lines[0]);
  const int numer_column = FindColumn(header, "NUMER");
  const int operat_column = FindColumn(header, "OPERAT");
  const int date_column = FindColumn(header, "D_PRZYJECIA");
  if (numer_column < 0 || operat_column < 0 || date_column < 0) {
    throw Error(kHeaderMessage);
  }

  // Only the columns up to the last of the three are read.
  const auto needed_fields = static_cast<std::size_t>(std::max(
                                 {numer_column, operat_column, date_column})) +
                             1;
  // The operats of the register, read up to the first wrong date: lines
  // with text and fields up to the acceptance date (a line cut short before
  // it is left out of the maps and of the report alike), with their days.
  const TimeZone& zone = env.LocalZone();
  struct Operat {
    std::uint32_t line;
    std::uint32_t number;  // the line's number in unused_lines
    TDateTime day;
  };
  std::vector<Operat> operats;
  operats.reserve(lines.size() - 1);
  std::optional<Error> wrong_date;
  std::vector<std::string_view> fields;
  const auto date_fields = static_cast<std::size_t>(date_column) + 1;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (Trim(line).empty()) continue;
    SplitFieldsUpTo(line, date_fields, fields);
    if (fields.size() < date_fields) continue;
    const std::string_view date_field = fields[date_column];
    TDateTime date = 0;
    if (!TryParseDate(date_field, zone, date)) {
      // Line numbers count the header and every blank line, as an editor
      // shows them, so that the user finds the line.
      wrong_date = Error("zasob.tab: niepoprawna D_PRZYJECIA w wierszu " +
                         std::to_string(i + 1) + " (" +
                         std::string(date_field) + ")");
      break;
    }
    if (i > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    operats.push_back({static_cast<std::uint32_t>(i), unused_lines.Add(line),
                       WholeDay(date)});
  }

  auto fill_maps = [&] {
    zasob_by_numer.reserve(zasob_by_numer.size() + operats.size());
    zasob_by_operat.reserve(zasob_by_operat.size() + operats.size());
    for (const Operat& operat : operats) {
      const std::string_view line = lines[operat.line];
      SplitFieldsUpTo(line, needed_fields, fields);
      TZasobRec record;
      record.KERG = Trim(FieldAt(fields, numer_column));
      record.OPERAT = Trim(FieldAt(fields, operat_column));
      record.SourceLine = line;
      record.DataPrzyjecia = operat.day;
      // Each map keeps its own copy; a later line under the same key wins.
      zasob_by_numer.insert_or_assign(record.KERG, record, operat.number);
      zasob_by_operat.insert_or_assign(record.OPERAT, record, operat.number);
    }
  };
  // The records and lines before a wrong date stay.
  if (wrong_date) {
    fill_maps();
    throw *wrong_date;
  }
  // A county's lines are put in collation order (one of the costliest
  // steps of the run) on other threads while this one fills the maps.
  RunBothHalves(operats.size() >= kTwoThreadsThreshold, [&](int half) {
    if (half == 0) {
      fill_maps();
    } else {
      unused_lines.Sort();
    }
  });
}

}  // namespace ankieta
