#include "tables/kontur_reader.h"

#include <algorithm>

namespace ankieta {

namespace {

constexpr char kHeaderMessage[] =
    "kontur.tab: brak wymaganych kolumn o nazwach (OPERAT, "
    "DATA_ZATWIERDZENIA). Plik należy wyeksportować z włączoną opcją "
    "\"Eksportuj nazwy pól\".";

// What a worker keeps from block to block: the days of the date texts it
// has read (a county's list holds a million dates on a few thousand days),
// and room for a line's fields.
struct KonturWorker {
  explicit KonturWorker(const TimeZone& zone) : days(zone) {}
  DayReader days;
  std::vector<std::string_view> fields;
  std::string decoded;
};

struct KonturBlock {
  std::vector<TKonturRec> approvals;
  const char* end = nullptr;  // where the block's text ends
};

KonturBlock ReadKonturBlock(std::string_view text, int operat_column,
                            int date_column, const TextDecoder& decoder,
                            KonturWorker& worker) {
  // Only the columns up to the later of the two are read.
  const auto needed_fields =
      static_cast<std::size_t>(std::max(operat_column, date_column)) + 1;
  KonturBlock block;
  block.end = text.data() + text.size();
  block.approvals.reserve(RoomForLines(text));
  LineReader lines(text);
  for (std::string_view line; lines.Next(line);) {
    if (Trim(line).empty()) continue;
    SplitFieldsUpTo(line, needed_fields, worker.fields);
    if (worker.fields.size() <= static_cast<std::size_t>(date_column)) continue;

    TKonturRec approval;
    approval.Operat = Trim(FieldAt(worker.fields, operat_column));
    // An approval whose date cannot be read is still an approval: it counts
    // as not yet approved, so its operat keeps waiting.
    approval.HasZatw = worker.days.TryReadDay(
        decoder.Decode(worker.fields[date_column], worker.decoded),
        approval.DataZatw);
    block.approvals.push_back(approval);
  }
  return block;
}

}  // namespace

void LoadKonturTable(const Env& env, Workers& workers, const ExportText& kontur,
                     TextArena& arena, std::vector<TKonturRec>& approvals) {
  LineReader lines(kontur.text);
  std::string_view line;
  if (!lines.Next(line)) return;
  const TextDecoder& decoder = *kontur.decoder;

  std::vector<std::string_view> header = SplitFields(line);
  TextArena header_text;
  for (std::string_view& name : header)
    name = decoder.Decode(name, header_text);
  const int operat_column = FindColumn(header, "OPERAT");
  const int date_column = FindColumn(header, "DATA_ZATWIERDZENIA");
  if (operat_column < 0 || date_column < 0) throw Error(kHeaderMessage);

  const std::string_view data = lines.rest();
  approvals.reserve(approvals.size() + CountLineFeeds(workers, data));
  // Of a line only its operat is kept, copied into the arena as its block
  // is taken, and the list's text (a hundred megabytes in a county) is let
  // go a few megabytes at a time behind the blocks taken: held whole until
  // the end, it would stand beside the tables that later steps fill.
  constexpr std::size_t kLetGoEvery = std::size_t{4} << 20;
  const char* let_go_to = data.data();
  const TimeZone& zone = env.LocalZone();
  ReadLineBlocks<KonturBlock, KonturWorker>(
      workers, data, [&] { return KonturWorker(zone); },
      [&](KonturWorker& worker, std::string_view block) {
        return ReadKonturBlock(block, operat_column, date_column, decoder,
                               worker);
      },
      [&](KonturBlock& block) {
        for (TKonturRec& approval : block.approvals) {
          approval.Operat = arena.Copy(approval.Operat);
          approvals.push_back(approval);
        }
        if (static_cast<std::size_t>(block.end - let_go_to) >= kLetGoEvery) {
          let_go_to = block.end;
          kontur.LetGoBefore(let_go_to);
        }
      });
}

}  // namespace ankieta
