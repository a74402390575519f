#include "tables/kontur_reader.h"

#include <algorithm>

namespace ankieta {

namespace {

constexpr char kHeaderMessage[] =
    "kontur.tab: brak wymaganych kolumn o nazwach (OPERAT, "
    "DATA_ZATWIERDZENIA). Plik należy wyeksportować z włączoną opcją "
    "\"Eksportuj nazwy pól\".";

}  // namespace

void LoadKonturTable(const Env& env, const ExportText& kontur, TextArena& arena,
                     std::vector<TKonturRec>& approvals) {
  LineReader lines(kontur.text);
  std::string_view line;
  if (!lines.Next(line)) return;
  const TextDecoder& decoder = *kontur.decoder;

  std::string scratch;
  std::vector<std::string_view> header = SplitFields(line);
  TextArena header_text;
  for (std::string_view& name : header)
    name = decoder.Decode(name, header_text);
  const int operat_column = FindColumn(header, "OPERAT");
  const int date_column = FindColumn(header, "DATA_ZATWIERDZENIA");
  if (operat_column < 0 || date_column < 0) throw Error(kHeaderMessage);

  // Only the columns up to the later of the two are read.
  const auto needed_fields =
      static_cast<std::size_t>(std::max(operat_column, date_column)) + 1;
  DayReader days(env.LocalZone());
  approvals.reserve(approvals.size() + CountLineFeeds(kontur.text));
  // Of a line only its operat is kept, copied into the arena as it is read,
  // and the list's text (a hundred megabytes in a county) is let go a few
  // megabytes at a time behind the reading: held whole until the end, it
  // stood beside the register's growing tables and set the run's peak.
  constexpr std::size_t kLetGoEvery = std::size_t{4} << 20;
  const char* read_to = line.data();
  std::vector<std::string_view> fields;
  while (lines.Next(line)) {
    if (static_cast<std::size_t>(line.data() - read_to) >= kLetGoEvery) {
      read_to = line.data();
      kontur.LetGoBefore(read_to);
    }
    if (Trim(line).empty()) continue;
    SplitFieldsUpTo(line, needed_fields, fields);
    if (fields.size() <= static_cast<std::size_t>(date_column)) continue;

    TKonturRec approval;
    approval.Operat = arena.Copy(Trim(FieldAt(fields, operat_column)));
    // An approval whose date cannot be read is still an approval: it counts
    // as not yet approved, so its operat keeps waiting.
    approval.HasZatw = days.TryReadDay(
        decoder.Decode(fields[date_column], scratch), approval.DataZatw);
    approvals.push_back(approval);
  }
}

void LoadKonturTable(const Env& env, const std::string& path, TextArena& arena,
                     std::vector<TKonturRec>& approvals) {
  TextArena file_text;
  LoadKonturTable(env, ReadExportAsUtf8(env, path, file_text), arena,
                  approvals);
}

}  // namespace ankieta
