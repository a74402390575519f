#include "tables/kontur_reader.h"

#include <algorithm>
#include <utility>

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
  const TimeZone& zone = env.LocalZone();
  const std::size_t first_new = approvals.size();
  approvals.reserve(approvals.size() + CountLineFeeds(kontur.text));
  std::size_t operat_bytes = 0;
  std::vector<std::string_view> fields;
  while (lines.Next(line)) {
    if (Trim(line).empty()) continue;
    SplitFieldsUpTo(line, needed_fields, fields);
    if (fields.size() <= static_cast<std::size_t>(date_column)) continue;

    TKonturRec approval;
    approval.Operat = Trim(FieldAt(fields, operat_column));
    operat_bytes += approval.Operat.size();
    // An approval whose date cannot be read is still an approval: it counts
    // as not yet approved, so its operat keeps waiting.
    TDateTime date = 0;
    approval.HasZatw =
        TryParseDate(decoder.Decode(fields[date_column], scratch), zone, date);
    approval.DataZatw = approval.HasZatw ? WholeDay(date) : 0;
    approvals.push_back(approval);
  }

  // Of a line only its operat is kept: the list's text, a hundred megabytes
  // in a county, is let go once the approvals are read, and the operats are
  // copied into one text of their own in the arena.
  std::string operats;
  operats.reserve(operat_bytes);
  for (std::size_t i = first_new; i < approvals.size(); ++i)
    operats.append(approvals[i].Operat);
  const std::string_view kept = arena.Keep(std::move(operats));
  std::size_t offset = 0;
  for (std::size_t i = first_new; i < approvals.size(); ++i) {
    const std::size_t length = approvals[i].Operat.size();
    approvals[i].Operat = kept.substr(offset, length);
    offset += length;
  }
}

void LoadKonturTable(const Env& env, const std::string& path, TextArena& arena,
                     std::vector<TKonturRec>& approvals) {
  TextArena file_text;
  LoadKonturTable(env, ReadExportAsUtf8(env, path, file_text), arena,
                  approvals);
}

}  // namespace ankieta
