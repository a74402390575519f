#include "tables/kontur_reader.h"

#include <algorithm>
#include <memory>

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

// A block's approvals, their operats copied out of the list's text (which
// goes once the list is read) into memory of the block's own.
struct KonturBlock {
  std::vector<TKonturRec> approvals;
  std::unique_ptr<char[]> operats;
};

KonturBlock ReadKonturBlock(std::string_view text, int operat_column,
                            int date_column, const TextDecoder& decoder,
                            KonturWorker& worker) {
  // Only the columns up to the later of the two are read.
  const auto needed_fields =
      static_cast<std::size_t>(std::max(operat_column, date_column)) + 1;
  KonturBlock block;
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
  std::size_t bytes = 0;
  for (const TKonturRec& approval : block.approvals)
    bytes += approval.Operat.size();
  block.operats = std::make_unique_for_overwrite<char[]>(bytes);
  char* copy = block.operats.get();
  for (TKonturRec& approval : block.approvals) {
    std::copy(approval.Operat.begin(), approval.Operat.end(), copy);
    approval.Operat = {copy, approval.Operat.size()};
    copy += approval.Operat.size();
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
  const TimeZone& zone = env.LocalZone();
  ReadLineBlocks<KonturBlock, KonturWorker>(
      workers, data, [&] { return KonturWorker(zone); },
      [&](KonturWorker& worker, std::string_view block) {
        return ReadKonturBlock(block, operat_column, date_column, decoder,
                               worker);
      },
      [&](KonturBlock& block) {
        approvals.insert(approvals.end(), block.approvals.begin(),
                         block.approvals.end());
        arena.Keep(std::move(block.operats));
      });
}

}  // namespace ankieta
