#include "survey/generate_survey.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "survey/output_stage.h"
#include "tables/dates.h"
#include "tables/kontur_reader.h"
#include "tables/ksiega_table.h"
#include "tables/tab_text.h"
#include "tables/text_hash.h"
#include "tables/two_halves.h"
#include "tables/unused_lines.h"
#include "tables/zasob_reader.h"

namespace ankieta {

namespace {

// Where the run reads and writes in a survey row.
struct SurveyColumns {
  int operat = -1;
  int b1_2 = -1;      // days from acceptance to approval
  int b2_1 = -1;      // filled: the day count runs from the document date
  int b2_2 = -1;      // days from the document date to approval
  int b3_4 = -1;      // days an operat not yet approved has waited
  int document = -1;  // KSIEGA_D_ZGL when present, else KSIEGA_D_DOKUM
  int acceptance = -1;
  int approval = -1;
  int lp = -1;  // -1: the table has no running numbers
};

std::string MissingColumnMessage(std::string_view name) {
  return "ksiega.tab: brak kolumny o nazwie " + std::string(name) +
         ". Plik należy wyeksportować z włączoną opcją \"Eksportuj nazwy "
         "pól\".";
}

// The columns the run needs are checked one at a time, in a fixed order, so
// that the user hears of the first missing one (its name goes to missing).
std::optional<SurveyColumns> TryFindSurveyColumns(
    const ColumnMap& column_index, std::string_view* missing = nullptr) {
  SurveyColumns columns;
  const std::pair<std::string_view, int*> required[] = {
      {"OPERAT", &columns.operat}, {"B1_2", &columns.b1_2},
      {"B2_1", &columns.b2_1},     {"B2_2", &columns.b2_2},
      {"B3_4", &columns.b3_4},     {"KSIEGA_D_DOKUM", &columns.document},
  };
  for (const auto& [name, position] : required) {
    if (!TryGetColumn(column_index, name, *position)) {
      if (missing != nullptr) *missing = name;
      return std::nullopt;
    }
  }
  // The filing date, where the table has one, is the document date of every
  // row, and the document's own date is not looked at.
  int filing = -1;
  if (TryGetColumn(column_index, "KSIEGA_D_ZGL", filing))
    columns.document = filing;
  TryGetColumn(column_index, "ZASOB_D_PRZYJ_OPER", columns.acceptance);
  TryGetColumn(column_index, "KONTUR_D_ZATW_OPER", columns.approval);
  if (!TryGetColumn(column_index, "LP", columns.lp)) columns.lp = -1;
  return columns;
}

SurveyColumns FindSurveyColumns(const ColumnMap& column_index) {
  std::string_view missing;
  std::optional<SurveyColumns> columns =
      TryFindSurveyColumns(column_index, &missing);
  if (!columns) throw Error(MissingColumnMessage(missing));
  return *columns;
}

// OperatRowIndex: survey row positions by trimmed operat, keys compared
// exactly, a later Put replacing an earlier one. A county has a million
// rows, so the entries lie in one open-addressed array rather than a node
// each. Row positions are 32-bit: a row list four billion long would not
// fit in memory anyway.
//
// A slot holds its key's text itself when it is short, as operats are: a
// look-up then reads one place in memory, not also the key's text at a
// random place in the survey table (which cost as much again). A longer key
// is kept as where it lies.
class OperatRowIndex {
 public:
  explicit OperatRowIndex(std::size_t expected)
      : slots_(std::bit_ceil(std::max<std::size_t>(expected * 4 / 3, 16))) {}

  void Put(std::string_view key, std::size_t row) {
    Put(key, HashText(key), row);
  }

  // The same, with key's hash already at hand.
  void Put(std::string_view key, std::uint64_t hash, std::size_t row) {
    if ((size_ + 1) * 4 > slots_.size() * 3) Grow();
    Slot& slot = slots_[SlotOf(key, hash)];
    if (slot.row == 0) {
      ++size_;
      slot.tag = static_cast<std::uint32_t>(hash >> 32);
      if (key.size() <= kInline) {
        slot.size = static_cast<std::uint8_t>(key.size());
        if (!key.empty()) std::memcpy(slot.text, key.data(), key.size());
      } else {
        slot.size = kOutside;
        const char* data = key.data();
        const std::size_t size = key.size();
        std::memcpy(slot.text, &data, sizeof data);
        std::memcpy(slot.text + sizeof data, &size, sizeof size);
      }
      key_lengths_[std::min(key.size(), kLongKey)] = true;
    }
    slot.row = static_cast<std::uint32_t>(row + 1);
  }

  // Whether key is indexed. Most texts asked about by a sweep (dates,
  // names, numbers) differ from every key in length alone.
  bool Contains(std::string_view key) const {
    return key_lengths_[std::min(key.size(), kLongKey)] && Find(key);
  }

  // Asks the processor to fetch the first slot of a key of this hash.
  void PrefetchHash(std::uint64_t hash) const {
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  std::optional<std::size_t> Find(std::string_view key) const {
    const Slot& slot = slots_[SlotOf(key)];
    if (slot.row == 0) return std::nullopt;
    return slot.row - 1;
  }

  // Asks the processor to fetch key's first slot; changes nothing.
  void Prefetch(std::string_view key) const {
    __builtin_prefetch(&slots_[HashText(key) & (slots_.size() - 1)]);
  }

 private:
  static constexpr std::size_t kInline = 23;
  static constexpr std::uint8_t kOutside = 0xFF;  // in Slot::size

  // 32 bytes, aligned so that a slot never straddles two cache lines.
  struct alignas(32) Slot {
    std::uint32_t row = 0;  // row position + 1; 0 = free
    std::uint32_t tag = 0;  // high half of the key's hash: most strangers
                            // are told apart without reading their text
    std::uint8_t size = 0;  // of the text held here, or kOutside: text
                            // holds where the key lies and its size
    char text[kInline] = {};
  };
  static_assert(sizeof(Slot) == 32);

  static std::string_view KeyOf(const Slot& slot) {
    if (slot.size != kOutside) return {slot.text, slot.size};
    const char* data = nullptr;
    std::size_t size = 0;
    std::memcpy(&data, slot.text, sizeof data);
    std::memcpy(&size, slot.text + sizeof data, sizeof size);
    return {data, size};
  }

  // The slot holding key, or the free slot where it belongs.
  std::size_t SlotOf(std::string_view key) const {
    return SlotOf(key, HashText(key));
  }
  std::size_t SlotOf(std::string_view key, std::uint64_t h) const {
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].row != 0 &&
           (slots_[i].tag != tag || KeyOf(slots_[i]) != key)) {
      i = (i + 1) & mask;
    }
    return i;
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    size_ = 0;
    for (const Slot& slot : old)
      if (slot.row != 0) Put(KeyOf(slot), slot.row - 1);
  }

  static constexpr std::size_t kLongKey = 255;  // and longer

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::array<bool, kLongKey + 1> key_lengths_{};  // lengths of the keys
};

// The survey rows by their trimmed operat; of rows sharing an operat the
// last one is the one updated.
OperatRowIndex IndexRowsByOperat(const std::vector<TKsiegaRow>& rows,
                                 int operat_column) {
  OperatRowIndex index(rows.size() + rows.size() / 4);
  const auto column = static_cast<std::size_t>(operat_column);
  // The slots lie at random places in a table of tens of megabytes: each
  // key is hashed a few rows ahead and its slot fetched meanwhile.
  constexpr std::size_t kAhead = 8;
  struct Pending {
    std::string_view key;
    std::uint64_t hash = 0;
    bool present = false;
  };
  Pending pending[kAhead];
  auto hash_ahead = [&](std::size_t i) {
    Pending& p = pending[i % kAhead];
    p.present = rows[i].Raw.size() > column;
    if (!p.present) return;
    p.key = Trim(rows[i].Raw[column]);
    p.hash = HashText(p.key);
    index.PrefetchHash(p.hash);
  };
  for (std::size_t i = 0; i < std::min(rows.size(), kAhead); ++i) hash_ahead(i);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Pending p = pending[i % kAhead];
    if (i + kAhead < rows.size()) hash_ahead(i + kAhead);
    if (p.present) index.Put(p.key, p.hash, i);
  }
  return index;
}

// Runs work on a thread of its own. Finish waits for it and raises what it
// raised; a task never finished (the caller failed first) is waited for and
// its failure dropped, the caller's being the one reported. Where no thread
// can be had, the work is done at once on the caller's.
class BackgroundTask {
 public:
  explicit BackgroundTask(std::function<void()> work) : work_(std::move(work)) {
    try {
      thread_ = std::jthread([this] { Run(); });
    } catch (const std::system_error&) {
      Run();
    }
  }

  void Finish() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void Run() {
    try {
      work_();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  std::function<void()> work_;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: joined before the others go
};

// The register by number and by operat, as the approvals look it up.
struct ZasobIndexes {
  ZasobMap& by_numer;
  ZasobMap& by_operat;

  ZasobMap& Map(bool numer) const { return numer ? by_numer : by_operat; }
};

// Where FindZasob found the matched record: the map and the position of
// its entry there.
struct ZasobMatch {
  std::size_t position = ZasobMap::npos;  // npos: not found
  bool by_numer = false;  // found in ZasobByNumer, else in ZasobByOperat
};

// The register number is asked first; an operat designation is only the
// fallback.
ZasobMatch FindZasob(std::string_view key, const ZasobIndexes& zasob) {
  std::size_t position = zasob.by_numer.FindPosition(key);
  if (position != ZasobMap::npos) return {position, true};
  position = zasob.by_operat.FindPosition(key);
  if (position != ZasobMap::npos) return {position, false};
  return {};
}

// Marks the record found used in both maps: its own entry, and the entry
// under its other key in the other map. The reader noted that entry's
// position as the partner of the one found (where none was noted, the other
// map is searched). The marks are only ever set, never read during the
// walk, so approvals may set them from two threads at once.
void MarkZasobUsed(const ZasobMatch& match, const ZasobIndexes& zasob) {
  ZasobMap& found_in = zasob.Map(match.by_numer);
  ZasobMap& other_map = zasob.Map(!match.by_numer);
  std::size_t other = found_in.PartnerOf(match.position);
  if (other == ZasobMap::npos) {
    const TZasobRec record = found_in.RecordAt(match.position);
    other =
        other_map.FindPosition(match.by_numer ? record.OPERAT : record.KERG);
  }
  found_in.MarkUsed(match.position);
  if (other != ZasobMap::npos) other_map.MarkUsed(other);
}

// The texts the run writes into cells, kept in the run's arena. A county
// has a few thousand distinct days and day counts against a million cells,
// so each text is made once, and its view stays where it is for as long as
// this object lives, for rows to refer to (FieldList::SetKept). Days of the
// years 1899-2258 and counts within 65536 days either way are found by
// position, in pages made when first needed (a county's days and counts
// fill a few dozen; a small table's, one or two); anything else by a map.
class CellTexts {
 public:
  explicit CellTexts(TextArena& arena)
      : arena_(arena), days_(kDirectDays), numbers_(2 * kDirectNumbers) {}

  const std::string_view& Day(TDateTime day) {
    std::string_view* text = Slot(day, 0, kDirectDays, days_, other_days_);
    if (text->data() == nullptr) *text = arena_.Keep(FormatDay(day));
    return *text;
  }

  std::string_view Keep(std::string text) {
    return arena_.Keep(std::move(text));
  }

  // A whole number of days: minus sign and digits.
  const std::string_view& Number(double value) {
    std::string_view* text =
        Slot(value, -kDirectNumbers, kDirectNumbers, numbers_, other_numbers_);
    if (text->data() == nullptr) *text = arena_.Keep(NumberText(value));
    return *text;
  }

 private:
  static constexpr std::int64_t kDirectDays = 1 << 17;
  static constexpr std::int64_t kDirectNumbers = 1 << 16;

  using OtherTexts = std::unordered_map<std::uint64_t, std::string_view>;

  // Where the text of value is kept: by position when value is a whole
  // number in [low, high), else in the map under its bits. An empty view
  // without data means not made yet.
  // Texts by position, in pages that never move once made.
  class DirectTexts {
   public:
    explicit DirectTexts(std::size_t size)
        : pages_((size + kPageSize - 1) / kPageSize) {}
    std::string_view* At(std::size_t position) {
      std::unique_ptr<Page>& page = pages_[position / kPageSize];
      if (!page) page = std::make_unique<Page>();
      return &(*page)[position % kPageSize];
    }

   private:
    static constexpr std::size_t kPageSize = 256;
    using Page = std::array<std::string_view, kPageSize>;
    std::vector<std::unique_ptr<Page>> pages_;
  };

  static std::string_view* Slot(double value, std::int64_t low,
                                std::int64_t high, DirectTexts& direct,
                                OtherTexts& other) {
    if (value >= static_cast<double>(low) &&
        value < static_cast<double>(high)) {
      // Minus zero keeps a text of its own, as its bits differ.
      const auto whole = static_cast<std::int64_t>(value);
      if (static_cast<double>(whole) == value &&
          (whole != 0 || !std::signbit(value)))
        return direct.At(static_cast<std::size_t>(whole - low));
    }
    return &other[std::bit_cast<std::uint64_t>(value)];
  }

  static std::string NumberText(double value) {
    // Dates lie within a few million days of each other; the wide form
    // only keeps an absurd value from overflowing the integer.
    if (std::fabs(value) < 9e15) {
      return std::to_string(static_cast<std::int64_t>(value));
    }
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }

  TextArena& arena_;
  DirectTexts days_;
  DirectTexts numbers_;
  OtherTexts other_days_;
  OtherTexts other_numbers_;
};

// Days between two whole-day dates, truncated toward zero.
double DayCount(TDateTime to, TDateTime from) { return std::trunc(to - from); }

// What the look-ups of one approval found. None of the tables they search
// changes during the walk (but for rows appended to the row index, which
// Apply asks about itself), so they are made for all approvals first, on
// both cores, and the rows are then changed, each row's in approval order.
struct ApprovalMatch {
  static constexpr std::uint32_t kUnmatched = 0xFFFFFFFFu;
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
  static constexpr std::uint32_t kNoLine = 0xFFFFFFFFu;
  // The register record's entry (positions fit 32 bits, see ZasobMap).
  std::uint32_t position = kUnmatched;
  std::uint32_t row = kNoRow;  // the row indexed under its operat at the start
  // The record's line as UnusedLines::FindAdded found it; kNoLine: not so.
  std::uint32_t line = kNoLine;
  bool by_numer = false;  // the entry is ZasobByNumer's
  TDateTime acceptance = 0;  // the record's acceptance day

  bool matched() const { return position != kUnmatched; }
  TZasobRec Record(const ZasobIndexes& zasob) const {
    return zasob.Map(by_numer).RecordAt(position);
  }
};

// Walks the approvals and completes the survey rows; owns nothing.
class Reconciler {
 public:
  struct Tables {
    const ZasobIndexes& zasob;
    UnusedLines& unused_lines;
    std::vector<TKsiegaRow>& rows;
    std::size_t width;  // the header's column count
  };

  // The texts the run writes into cells come from texts, the first for
  // the rows completed on this thread and the second for those completed on
  // a second thread (rows refer to them, so they must outlive the rows).
  Reconciler(const Env& env, Tables tables, const SurveyColumns& columns,
             OperatRowIndex operat_rows, std::int32_t max_lp, TDateTime today,
             CellTexts (&texts)[2])
      : env_(env),
        tables_(tables),
        columns_(columns),
        next_lp_(max_lp),
        today_(today),
        texts_(texts),
        operat_rows_(std::move(operat_rows)) {}

  // Finds the register records, their lines among the unused ones and the
  // rows of approvals [begin, end) and marks the records used; changes
  // nothing else, so that two ranges may be matched at once.
  void Match(const std::vector<TKonturRec>& approvals, std::size_t begin,
             std::size_t end, std::vector<ApprovalMatch>& matches) const;

  // Takes the register lines the matched approvals used out of the report.
  void RemoveUsedLines(const std::vector<ApprovalMatch>& matches);

  // Sweeps the register lines with the keys of the rows read from the
  // file, when any approval matched (else there is no sweep). Call before
  // Apply, which adds keys.
  void SweepInputKeys(const std::vector<ApprovalMatch>& matches);

  // Completes the rows for every approval in order, as matched. Touches
  // neither the unused lines nor the register. The rows read from the file
  // are completed in two halves at once: each row's approvals still come to
  // it in order.
  void Apply(const std::vector<TKonturRec>& approvals,
             const std::vector<ApprovalMatch>& matches);

  // Sweeps the register lines with the keys of the rows Apply appended that
  // some sweep would have seen.
  void SweepAppendedKeys();

 private:
  // Where the rows read from the file are split between the two halves
  // of Apply so that both have about the same work.
  std::size_t BalancedSplit(const std::vector<ApprovalMatch>& matches,
                            std::size_t appends) const;
  void ApplyHalf(int half, const std::vector<TKonturRec>& approvals,
                 const std::vector<ApprovalMatch>& matches);
  // The first half's approvals without a row read from the file, in
  // approval order: each updates a row appended before it or appends one.
  void ApplyWithoutRows(const std::vector<TKonturRec>& approvals,
                        const std::vector<ApprovalMatch>& matches);
  // What an approval brings to the row it completes.
  struct RowUpdate {
    std::uint32_t row = 0;
    bool approved = false;  // with an approval day after the epoch
    TDateTime acceptance = 0;
    TDateTime approval = 0;  // the approval day; 0 without one
  };
  static RowUpdate UpdateOf(std::uint32_t row, const TKonturRec& approval,
                            const ApprovalMatch& match);
  // The approvals that update rows [begin, end) read from the file, sorted
  // by row block (a few hundred rows each) and in approval order within.
  std::vector<RowUpdate> UpdatesInRowOrder(
      std::size_t begin, std::size_t end,
      const std::vector<TKonturRec>& approvals,
      const std::vector<ApprovalMatch>& matches) const;
  void AppendRow(std::string_view operat, const std::string_view& acceptance,
                 const std::string_view& approved_on, bool approved,
                 double days);
  void UpdateRow(CellTexts& texts, std::size_t position,
                 const RowUpdate& update);
  void PrefetchRow(std::uint32_t row) const;

  const Env& env_;
  Tables tables_;
  SurveyColumns columns_;
  // Running numbers go on past the 32-bit range rather than turn negative.
  std::int64_t next_lp_;
  TDateTime today_;
  CellTexts (&texts_)[2];  // one for each half of the rows
  OperatRowIndex operat_rows_;
  // Rows read from the file below this position are the first half's; the
  // second half's from it on. Appended rows are all the first half's.
  std::size_t split_ = 0;
  std::size_t rows_read_ = 0;  // the rows read from the file
  // How many rows were appended, and the key of the last one, which is not
  // swept when it was appended at the last matched approval.
  std::size_t appended_ = 0;
  std::string_view last_appended_key_;
  bool last_match_appended_ = false;
};

void Reconciler::Match(const std::vector<TKonturRec>& approvals,
                       std::size_t begin, std::size_t end,
                       std::vector<ApprovalMatch>& matches) const {
  const ZasobMap& by_numer = tables_.zasob.by_numer;
  const ZasobMap& by_operat = tables_.zasob.by_operat;
  // Each approval's look-ups land at random places in tables of many
  // megabytes, each fetch waiting for the one before: the register number's
  // slot, its entry and texts (or, when the slot shows the number is not
  // there, the operat's slot and entry), then the marks of the record and
  // its partner, the slot of its operat in the row index and the rank of its
  // line among the unused lines. Asking for them in stages, approvals ahead,
  // lets those waits overlap the work on the present one. The record is
  // found kFoundAhead approvals ahead and kept till its turn.
  constexpr std::size_t kSlotAhead = 16;
  constexpr std::size_t kEntryAhead = 12;
  constexpr std::size_t kTextsAhead = 8;
  constexpr std::size_t kFoundAhead = 4;
  constexpr std::size_t kKept = kFoundAhead + 1;
  ZasobMatch found[kKept];
  auto find_ahead = [&](std::size_t i) {
    ZasobMatch& match = found[i % kKept];
    match = FindZasob(Trim(approvals[i].Operat), tables_.zasob);
    if (match.position == ZasobMap::npos) return;
    const ZasobMap& map = tables_.zasob.Map(match.by_numer);
    const TZasobRec record = map.RecordAt(match.position);
    operat_rows_.Prefetch(Trim(record.OPERAT));
    tables_.unused_lines.Prefetch(map.LineNumberAt(match.position));
    map.PrefetchMark(match.position);
    const std::size_t other = map.PartnerOf(match.position);
    if (other != ZasobMap::npos)
      tables_.zasob.Map(!match.by_numer).PrefetchMark(other);
  };

  for (std::size_t i = begin; i < std::min(end, begin + kFoundAhead); ++i)
    find_ahead(i);
  for (std::size_t i = begin; i < end; ++i) {
    if (i + kSlotAhead < end)
      by_numer.Prefetch(Trim(approvals[i + kSlotAhead].Operat));
    if (i + kEntryAhead < end) {
      const std::string_view key = Trim(approvals[i + kEntryAhead].Operat);
      if (!by_numer.PrefetchEntry(key)) by_operat.Prefetch(key);
    }
    if (i + kTextsAhead < end) {
      const std::string_view key = Trim(approvals[i + kTextsAhead].Operat);
      if (!by_numer.PrefetchTexts(key)) by_operat.PrefetchEntry(key);
    }
    if (i + kFoundAhead < end) find_ahead(i + kFoundAhead);

    const ZasobMatch match = found[i % kKept];
    if (match.position == ZasobMap::npos) continue;
    const ZasobMap& map = tables_.zasob.Map(match.by_numer);
    const TZasobRec record = map.RecordAt(match.position);
    // Rows are kept under the register's operat, whichever key matched.
    const std::string_view operat = Trim(record.OPERAT);
    MarkZasobUsed(match, tables_.zasob);
    const std::optional<std::size_t> row = operat_rows_.Find(operat);
    const std::optional<std::uint32_t> line =
        tables_.unused_lines.FindAdded(map.LineNumberAt(match.position));
    matches[i] = {
        static_cast<std::uint32_t>(match.position),
        row ? static_cast<std::uint32_t>(*row) : ApprovalMatch::kNoRow,
        line.value_or(ApprovalMatch::kNoLine), match.by_numer,
        record.DataPrzyjecia};
  }
}

void Reconciler::PrefetchRow(std::uint32_t row) const {
  if (row == ApprovalMatch::kNoRow) return;
  const FieldList& cells = tables_.rows[row].Raw;
  for (int column : {columns_.b1_2, columns_.acceptance, columns_.approval})
    cells.Prefetch(column);
}

void Reconciler::Apply(const std::vector<TKonturRec>& approvals,
                       const std::vector<ApprovalMatch>& matches) {
  // Each approval without a row appends at most one; with room for all of
  // them made now, the second half's rows stay where they are while the
  // first half appends.
  const std::size_t may_append = static_cast<std::size_t>(
      std::count_if(matches.begin(), matches.end(), [](const ApprovalMatch& m) {
        return m.matched() && m.row == ApprovalMatch::kNoRow;
      }));
  rows_read_ = tables_.rows.size();
  tables_.rows.reserve(tables_.rows.size() + may_append);
  split_ = BalancedSplit(matches, may_append);
  RunBothHalves(approvals.size() >= kTwoThreadsThreshold,
                [&](int half) { ApplyHalf(half, approvals, matches); });
}

std::size_t Reconciler::BalancedSplit(const std::vector<ApprovalMatch>& matches,
                                      std::size_t appends) const {
  // The approvals that update rows are counted by where their rows lie, in
  // slices of the row list; the first half, which also appends, takes the
  // slices below the split. An append makes and indexes a new row, about
  // the work of two updates.
  constexpr std::size_t kSlices = 1024;
  constexpr std::size_t kAppendWeight = 2;
  const std::size_t rows = tables_.rows.size();
  if (rows == 0) return 0;
  std::vector<std::size_t> per_slice(kSlices, 0);
  std::size_t total = kAppendWeight * appends;
  for (const ApprovalMatch& match : matches) {
    if (!match.matched() || match.row == ApprovalMatch::kNoRow) continue;
    ++per_slice[std::size_t{match.row} * kSlices / rows];
    ++total;
  }
  std::size_t first_half = kAppendWeight * appends;
  std::size_t slice = 0;
  while (slice < kSlices && 2 * (first_half + per_slice[slice]) <= total)
    first_half += per_slice[slice++];
  // The first row of that slice: row r lies in slice r * kSlices / rows.
  return (slice * rows + kSlices - 1) / kSlices;
}

void Reconciler::ApplyHalf(int half, const std::vector<TKonturRec>& approvals,
                           const std::vector<ApprovalMatch>& matches) {
  // A row read from the file is completed only by the approvals that found
  // it when matching, and no other row by them, so rows may take their
  // turns in any order as long as each row's approvals come to it in
  // approval order. Taken by row, a county's rows and cells are walked
  // nearly in order instead of at a random place per approval.
  CellTexts& texts = texts_[half];
  const std::vector<RowUpdate> updates =
      half == 0 ? UpdatesInRowOrder(0, split_, approvals, matches)
                : UpdatesInRowOrder(split_, rows_read_, approvals, matches);
  constexpr std::size_t kAhead = 4;
  for (std::size_t k = 0; k < updates.size(); ++k) {
    if (k + kAhead < updates.size()) PrefetchRow(updates[k + kAhead].row);
    UpdateRow(texts, updates[k].row, updates[k]);
  }
  if (half == 0) ApplyWithoutRows(approvals, matches);
}

Reconciler::RowUpdate Reconciler::UpdateOf(std::uint32_t row,
                                           const TKonturRec& approval,
                                           const ApprovalMatch& match) {
  return {row, approval.HasZatw && approval.DataZatw > 0, match.acceptance,
          approval.DataZatw};
}

std::vector<Reconciler::RowUpdate> Reconciler::UpdatesInRowOrder(
    std::size_t begin, std::size_t end,
    const std::vector<TKonturRec>& approvals,
    const std::vector<ApprovalMatch>& matches) const {
  // One stable counting pass by block: a block's rows and their cells
  // (some hundred kilobytes) stay in the processor's cache while its
  // approvals are applied, in their own order.
  const std::size_t span = end - begin;
  const int shift = std::max(8, static_cast<int>(std::bit_width(span)) - 10);
  const std::size_t blocks = (span >> shift) + 1;
  auto mine = [&](const ApprovalMatch& match) {
    return match.matched() && match.row != ApprovalMatch::kNoRow &&
           match.row >= begin && match.row < end;
  };
  std::vector<std::size_t> start(blocks + 1, 0);
  for (const ApprovalMatch& match : matches)
    if (mine(match)) ++start[((match.row - begin) >> shift) + 1];
  for (std::size_t b = 0; b < blocks; ++b) start[b + 1] += start[b];
  std::vector<RowUpdate> updates(start[blocks]);
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const ApprovalMatch& match = matches[i];
    if (!mine(match)) continue;
    updates[start[(match.row - begin) >> shift]++] =
        UpdateOf(match.row, approvals[i], match);
  }
  return updates;
}

void Reconciler::ApplyWithoutRows(const std::vector<TKonturRec>& approvals,
                                  const std::vector<ApprovalMatch>& matches) {
  // The approvals to walk, and the last matched one of all: its sweep would
  // not take in a key appended at it.
  std::vector<std::uint32_t> pending;
  std::size_t last_matched = matches.size();
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (!matches[i].matched()) continue;
    last_matched = i;
    if (matches[i].row == ApprovalMatch::kNoRow)
      pending.push_back(static_cast<std::uint32_t>(i));
  }
  const ZasobIndexes& zasob = tables_.zasob;
  auto operat_of = [&](std::uint32_t i) {
    return Trim(matches[i].Record(zasob).OPERAT);
  };
  // The record's entry, its operat's text and the operat's slot in the
  // row index lie at random places, each found from the one before: they
  // are asked for in stages, approvals ahead.
  constexpr std::size_t kEntryAhead = 12;
  constexpr std::size_t kTextAhead = 8;
  constexpr std::size_t kSlotAhead = 4;
  CellTexts& texts = texts_[0];
  std::size_t last_append = matches.size();
  for (std::size_t k = 0; k < pending.size(); ++k) {
    if (k + kEntryAhead < pending.size()) {
      const ApprovalMatch& ahead = matches[pending[k + kEntryAhead]];
      zasob.Map(ahead.by_numer).PrefetchRecord(ahead.position);
    }
    if (k + kTextAhead < pending.size())
      __builtin_prefetch(
          matches[pending[k + kTextAhead]].Record(zasob).OPERAT.data());
    if (k + kSlotAhead < pending.size())
      operat_rows_.Prefetch(operat_of(pending[k + kSlotAhead]));

    const std::uint32_t i = pending[k];
    // A row appended earlier in the walk is not among the rows matched
    // before it: the index is asked now.
    const std::string_view operat = operat_of(i);
    const RowUpdate update = UpdateOf(0, approvals[i], matches[i]);
    if (const std::optional<std::size_t> row = operat_rows_.Find(operat)) {
      UpdateRow(texts, *row, update);
    } else {
      AppendRow(operat, texts.Day(update.acceptance),
                texts.Day(update.approval), update.approved,
                DayCount(update.approved ? update.approval : today_,
                         update.acceptance));
      last_append = i;
    }
  }
  last_match_appended_ =
      last_append == last_matched && last_append < matches.size();
}

void Reconciler::RemoveUsedLines(const std::vector<ApprovalMatch>& matches) {
  // The lines were found while matching, on both cores; only a line not
  // found there is searched for by collation now.
  for (const ApprovalMatch& match : matches) {
    if (!match.matched()) continue;
    if (match.line != ApprovalMatch::kNoLine) {
      tables_.unused_lines.RemoveFound(match.line);
    } else {
      tables_.unused_lines.Remove(match.Record(tables_.zasob).SourceLine);
    }
  }
}

// A register line that names a surveyed operat as one of its inner fields
// is accounted for, and leaves the report. The rule sweeps at every matched
// approval with the keys indexed at that moment, so a row appended at an
// approval counts only from the next matched one. Lines only ever leave the
// set and nothing in the walk asks which are left, so when they leave does
// not matter: sweeping once with every key some sweep would have seen (the
// keys of the rows read, and of the rows appended but one appended at the
// last matched approval) removes exactly the same lines. The lines used by
// approvals are removed first, so they need no testing. Without any matched
// approval there is no sweep at all.
//
// The keys are the row index's own: before Apply it holds exactly the keys
// of the rows read. After Apply it holds those as well, but no line left
// holds one of them by then, so sweeping with all its keys but the one
// excluded removes what the appended keys remove.
void Reconciler::SweepInputKeys(const std::vector<ApprovalMatch>& matches) {
  const bool any_matched =
      std::any_of(matches.begin(), matches.end(),
                  [](const ApprovalMatch& m) { return m.matched(); });
  if (!any_matched) return;
  tables_.unused_lines.RemoveLinesWithInnerFieldsWhere(
      [this](std::string_view field) { return operat_rows_.Contains(field); });
}

void Reconciler::SweepAppendedKeys() {
  const std::size_t swept = appended_ - (last_match_appended_ ? 1 : 0);
  if (swept == 0) return;
  // An appended key is no other row's key: without a row for it the row
  // was appended, and with one no second is.
  tables_.unused_lines.RemoveLinesWithInnerFieldsWhere(
      [this](std::string_view field) {
        return operat_rows_.Contains(field) &&
               !(last_match_appended_ && field == last_appended_key_);
      });
}

void Reconciler::AppendRow(std::string_view operat,
                           const std::string_view& acceptance,
                           const std::string_view& approved_on, bool approved,
                           double days) {
  // The row's own texts, its running number and operat, are kept together
  // as its line: the row refers to them by their places there, like a row
  // read from the file.
  std::string own = columns_.lp >= 0 ? std::to_string(++next_lp_) : "";
  const std::size_t lp_size = own.size();
  own.append(operat);
  const std::string_view line = texts_[0].Keep(std::move(own));
  TKsiegaRow row;
  row.Raw.AssignEmpty(tables_.width, line);
  if (columns_.lp >= 0) row.Raw.Set(columns_.lp, line.substr(0, lp_size));
  row.Raw.Set(columns_.operat, line.substr(lp_size));
  row.Raw.SetKept(columns_.acceptance, acceptance);
  row.Raw.SetKept(columns_.approval, approved_on);
  // B1_2 of a new row is empty, so the days an operat has waited always go
  // to B3_4.
  if (approved) {
    row.Raw.SetKept(columns_.b1_2, texts_[0].Number(days));
  } else {
    row.Raw.SetKept(columns_.b3_4, texts_[0].Number(days));
  }
  tables_.rows.push_back(std::move(row));
  operat_rows_.Put(line.substr(lp_size), tables_.rows.size() - 1);
  ++appended_;
  last_appended_key_ = line.substr(lp_size);
}

void Reconciler::UpdateRow(CellTexts& texts, std::size_t position,
                           const RowUpdate& update) {
  const bool approved = update.approved;
  const double days =
      DayCount(approved ? update.approval : today_, update.acceptance);
  FieldList& cells = tables_.rows[position].Raw;
  EnsureRowLength(cells, static_cast<int>(tables_.width) - 1);
  cells.SetKept(columns_.acceptance, texts.Day(update.acceptance));
  cells.SetKept(columns_.approval, texts.Day(update.approval));
  if (!approved) {
    // Waiting is counted only for an operat without any count yet.
    if (cells[columns_.b1_2].empty() && cells[columns_.b2_2].empty())
      cells.SetKept(columns_.b3_4, texts.Number(days));
    return;
  }
  if (cells[columns_.b2_1].empty()) {
    cells.SetKept(columns_.b1_2, texts.Number(days));
  } else {
    // The count runs from the document date instead; without a readable
    // one the earlier counts stand.
    const std::string_view document = cells[columns_.document];
    TDateTime document_day = 0;
    if (!document.empty() &&
        TryParseDate(document, env_.LocalZone(), document_day)) {
      cells.SetKept(
          columns_.b2_2,
          texts.Number(DayCount(update.approval, WholeDay(document_day))));
    }
  }
  cells.Set(columns_.b3_4, std::string_view());
}

}  // namespace

void GenerateSurvey(const Env& env, const std::string& kontur_path,
                    const std::string& zasob_path,
                    const std::string& ksiega_path) {
  const std::unique_ptr<Collator> collator = env.NewCollator();
  TextArena arena;
  // The texts of the approvals and the survey table, read on a thread of
  // their own, and later those written into rows on a second thread (an
  // arena serves one thread at a time).
  TextArena others_arena;
  UnusedLines unused_lines(*collator);
  // Rows refer to the day texts and counts written into them, so these live
  // as long as the rows.
  CellTexts cell_texts[2] = {CellTexts(arena), CellTexts(others_arena)};
  std::vector<TKsiegaRow> rows;
  KsiegaHeader header;
  {
    // The register's maps, the approvals and the row index are done with
    // once the approvals have been walked; a county's worth of them is let
    // go before the output is put together.
    ZasobMap zasob_by_numer;
    ZasobMap zasob_by_operat;
    std::vector<TKonturRec> approvals;
    std::optional<OperatRowIndex> operat_rows;
    {
      // The approvals and the survey table do not depend on the register,
      // so a second thread reads them while this one reads the register and
      // its lines are ordered by collation, the costliest single step of
      // the run (a county's on further threads while the maps are filled).
      // Failures are still told in reading order: the register's ends the
      // run before the other thread's is looked at, then the approvals'
      // comes before the survey table's.
      BackgroundTask reading_others([&] {
        LoadKonturTable(env, kontur_path, others_arena, approvals);
        // Each approval appends at most one row.
        header = LoadKsiegaTable(env, ksiega_path, others_arena, rows,
                                 approvals.size());
        // The rows are indexed by operat here as well, while the register's
        // lines are most likely still being ordered, when the table has the
        // columns the run needs (else the run stops at their check below).
        if (const auto columns = TryFindSurveyColumns(header.ColumnIndex))
          operat_rows.emplace(IndexRowsByOperat(rows, columns->operat));
      });
      LoadZasobTable(env, zasob_path, arena, zasob_by_numer, zasob_by_operat,
                     unused_lines);
      unused_lines.size();
      reading_others.Finish();
    }
    const ZasobIndexes zasob{zasob_by_numer, zasob_by_operat};

    const SurveyColumns columns = FindSurveyColumns(header.ColumnIndex);
    // One today for the whole run, even one that passes midnight.
    const TDateTime today = env.Today();

    Reconciler reconciler(env, {zasob, unused_lines, rows, header.Names.size()},
                          columns,
                          operat_rows ? std::move(*operat_rows)
                                      : IndexRowsByOperat(rows, columns.operat),
                          header.MaxLP, today, cell_texts);
    std::vector<ApprovalMatch> matches(approvals.size());
    {
      const std::size_t count = approvals.size();
      RunBothHalves(count >= kTwoThreadsThreshold, [&](int half) {
        reconciler.Match(approvals, half == 0 ? 0 : count / 2,
                         half == 0 ? count / 2 : count, matches);
      });
    }
    reconciler.RemoveUsedLines(matches);
    reconciler.SweepInputKeys(matches);
    reconciler.Apply(approvals, matches);
    reconciler.SweepAppendedKeys();
  }
  WriteSurveyOutputs(env, header.Names, rows, unused_lines);
}

}  // namespace ankieta
