#include "tables/zasob_reader.h"

#include <vector>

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
  if (lines.empty()) return;

  const std::vector<std::string_view> header = SplitFields(lines[0]);
  const int numer_column = FindColumn(header, "NUMER");
  const int operat_column = FindColumn(header, "OPERAT");
  const int date_column = FindColumn(header, "D_PRZYJECIA");
  if (numer_column < 0 || operat_column < 0 || date_column < 0) {
    throw Error(kHeaderMessage);
  }

  const TimeZone& zone = env.LocalZone();
  zasob_by_numer.reserve(zasob_by_numer.size() + lines.size());
  zasob_by_operat.reserve(zasob_by_operat.size() + lines.size());
  std::vector<std::string_view> fields;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (Trim(line).empty()) continue;
    SplitFields(line, fields);
    // A line cut short before the acceptance date is not an operat of the
    // register: it is left out of the maps and of the report alike.
    if (fields.size() <= static_cast<std::size_t>(date_column)) continue;

    TZasobRec record;
    record.KERG = Trim(FieldAt(fields, numer_column));
    record.OPERAT = Trim(FieldAt(fields, operat_column));
    record.SourceLine = line;
    const std::string_view date_field = fields[date_column];
    TDateTime date = 0;
    if (!TryParseDate(date_field, zone, date)) {
      // Line numbers count the header and every blank line, as an editor
      // shows them, so that the user finds the line.
      throw Error("zasob.tab: niepoprawna D_PRZYJECIA w wierszu " +
                  std::to_string(i + 1) + " (" + std::string(date_field) + ")");
    }
    record.DataPrzyjecia = WholeDay(date);

    // Each map keeps its own copy; a later line under the same key wins.
    zasob_by_numer.insert_or_assign(record.KERG, record);
    zasob_by_operat.insert_or_assign(record.OPERAT, record);
    unused_lines.Add(line);
  }
}

}  // namespace ankieta
