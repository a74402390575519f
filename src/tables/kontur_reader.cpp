#include "tables/kontur_reader.h"

namespace ankieta {

namespace {

constexpr char kHeaderMessage[] =
    "kontur.tab: brak wymaganych kolumn o nazwach (OPERAT, "
    "DATA_ZATWIERDZENIA). Plik należy wyeksportować z włączoną opcją "
    "\"Eksportuj nazwy pól\".";

}  // namespace

void LoadKonturTable(const Env& env, const std::string& path, TextArena& arena,
                     std::vector<TKonturRec>& approvals) {
  const LineList lines = LoadTextLines(env, path, arena);
  if (lines.empty()) return;

  const std::vector<std::string_view> header = SplitFields(lines[0]);
  const int operat_column = FindColumn(header, "OPERAT");
  const int date_column = FindColumn(header, "DATA_ZATWIERDZENIA");
  if (operat_column < 0 || date_column < 0) throw Error(kHeaderMessage);

  const TimeZone& zone = env.LocalZone();
  approvals.reserve(approvals.size() + lines.size() - 1);
  std::vector<std::string_view> fields;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (Trim(line).empty()) continue;
    SplitFields(line, fields);
    if (fields.size() <= static_cast<std::size_t>(date_column)) continue;

    TKonturRec approval;
    approval.Operat = Trim(FieldAt(fields, operat_column));
    // An approval whose date cannot be read is still an approval: it counts
    // as not yet approved, so its operat keeps waiting.
    TDateTime date = 0;
    approval.HasZatw = TryParseDate(fields[date_column], zone, date);
    approval.DataZatw = approval.HasZatw ? WholeDay(date) : 0;
    approvals.push_back(approval);
  }
}

}  // namespace ankieta
