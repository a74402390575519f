#include "tables/zasob_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tables/text_hash.h"
#include "tables/two_halves.h"

namespace ankieta {

namespace {

constexpr char kHeaderMessage[] =
    "zasob.tab: brak wymaganych kolumn o nazwach (NUMER, OPERAT, "
    "D_PRZYJECIA). Plik należy wyeksportować z włączoną opcją \"Eksportuj "
    "nazwy pól\".";

}  // namespace

void ZasobMap::reserve(std::size_t count) {
  entries_.reserve(count);
  used_.reserve(count);
  // At most three quarters of the slots in use.
  const std::size_t wanted =
      std::bit_ceil(std::max<std::size_t>(count + count / 3 + 1, 16));
  if (wanted > slots_.size()) Rehash(wanted);
}

namespace {

// Where part lies within whole, if it does, as an offset from whole's start
// that fits 32 bits.
std::optional<std::uint32_t> OffsetWithin(std::string_view part,
                                          std::string_view whole) {
  if (part.data() == nullptr || whole.data() == nullptr) return std::nullopt;
  const auto start = reinterpret_cast<std::uintptr_t>(whole.data());
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  if (at < start || at - start > whole.size() ||
      part.size() > whole.size() - (at - start)) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(at - start);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.data() == b.data() && a.size() == b.size();
}

}  // namespace

ZasobMap::Entry ZasobMap::MakeEntry(std::string_view key,
                                    const TZasobRec& record, const Entry* old) {
  Entry entry;
  entry.date = record.DataPrzyjecia;
  const std::string_view line = record.SourceLine;
  const bool by_kerg = SameText(key, record.KERG);
  const bool by_operat = !by_kerg && SameText(key, record.OPERAT);
  const std::optional<std::uint32_t> kerg = OffsetWithin(record.KERG, line);
  const std::optional<std::uint32_t> operat = OffsetWithin(record.OPERAT, line);
  constexpr std::size_t kLongestField =
      std::numeric_limits<std::uint16_t>::max();
  if ((by_kerg || by_operat) && kerg && operat &&
      line.size() <= kLineSizeMask && record.KERG.size() <= kLongestField &&
      record.OPERAT.size() <= kLongestField) {
    entry.line = line.data();
    entry.line_size = static_cast<std::uint32_t>(line.size()) |
                      (by_operat ? kKeyedByOperat : 0);
    entry.kerg_offset = *kerg;
    entry.kerg_size = static_cast<std::uint16_t>(record.KERG.size());
    entry.operat_offset = *operat;
    entry.operat_size = static_cast<std::uint16_t>(record.OPERAT.size());
    return entry;
  }
  if (old != nullptr && old->line == nullptr) {
    whole_[old->kerg_offset] = {key, record};
    entry.kerg_offset = old->kerg_offset;
    return entry;
  }
  if (whole_.size() >= std::numeric_limits<std::uint32_t>::max())
    throw std::bad_alloc();
  whole_.emplace_back(key, record);
  entry.kerg_offset = static_cast<std::uint32_t>(whole_.size() - 1);
  return entry;
}

std::string_view ZasobMap::KeyAt(std::size_t position) const {
  const Entry& entry = entries_[position];
  if (entry.line == nullptr) return whole_[entry.kerg_offset].first;
  return (entry.line_size & kKeyedByOperat) != 0
             ? std::string_view(entry.line + entry.operat_offset,
                                entry.operat_size)
             : std::string_view(entry.line + entry.kerg_offset,
                                entry.kerg_size);
}

std::size_t ZasobMap::insert_or_assign(std::string_view key,
                                       const TZasobRec& record,
                                       std::uint32_t line_number) {
  if ((entries_.size() + 1) * 4 > slots_.size() * 3)
    Rehash(std::max<std::size_t>(slots_.size() * 2, 16));
  const std::uint64_t hash = HashText(key);
  std::uint64_t& slot = slots_[SlotOf(key, hash)];
  if (slot != 0) {
    const std::size_t position = (slot & 0xFFFFFFFFu) - 1;
    // The entry keeps its position; its key is now read from the new
    // record (the same text, maybe in another line). The old record's
    // partner is not the new one's.
    entries_[position] = MakeEntry(key, record, &entries_[position]);
    entries_[position].line_number = line_number;
    used_[position] = record.Used ? 1 : 0;
    return position;
  }
  if (entries_.size() >= kNoPartner) throw std::bad_alloc();
  entries_.push_back(MakeEntry(key, record, nullptr));
  entries_.back().line_number = line_number;
  used_.push_back(record.Used ? 1 : 0);
  slot = (hash & ~std::uint64_t{0xFFFFFFFFu}) | entries_.size();
  return entries_.size() - 1;
}

std::optional<TZasobRec> ZasobMap::Find(std::string_view key) const {
  const std::size_t position = FindPosition(key);
  if (position == npos) return std::nullopt;
  return RecordAt(position);
}

std::size_t ZasobMap::FindPosition(std::string_view key) const {
  if (slots_.empty()) return npos;
  const std::uint64_t slot = slots_[SlotOf(key, HashText(key))];
  if (slot == 0) return npos;
  return (slot & 0xFFFFFFFFu) - 1;
}

void ZasobMap::SetPartner(std::size_t position, std::size_t partner) {
  entries_[position].partner =
      partner == npos ? kNoPartner : static_cast<std::uint32_t>(partner);
}

void ZasobMap::Prefetch(std::string_view key) const {
  if (slots_.empty()) return;
  __builtin_prefetch(&slots_[HashText(key) & (slots_.size() - 1)]);
}

const ZasobMap::Entry* ZasobMap::FirstSlotEntry(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const std::uint64_t hash = HashText(key);
  const std::uint64_t slot = slots_[hash & (slots_.size() - 1)];
  if (slot == 0 || (slot ^ hash) >> 32 != 0) return nullptr;
  return &entries_[(slot & 0xFFFFFFFFu) - 1];
}

bool ZasobMap::PrefetchEntry(std::string_view key) const {
  const Entry* entry = FirstSlotEntry(key);
  if (entry == nullptr) return false;
  __builtin_prefetch(entry);
  __builtin_prefetch(reinterpret_cast<const char*>(entry + 1) - 1);
  return true;
}

bool ZasobMap::PrefetchTexts(std::string_view key) const {
  const Entry* entry = FirstSlotEntry(key);
  if (entry == nullptr) return false;
  // The key and the operat are fields of the line, near its start.
  if (entry->line != nullptr) {
    __builtin_prefetch(entry->line);
    __builtin_prefetch(entry->line + entry->operat_offset);
  }
  return true;
}

TZasobRec ZasobMap::at(std::string_view key) const {
  const std::size_t position = FindPosition(key);
  if (position == npos) throw std::out_of_range("ZasobMap::at");
  return RecordAt(position);
}

std::size_t ZasobMap::SlotOf(std::string_view key, std::uint64_t hash) const {
  const std::uint64_t tag = hash & ~std::uint64_t{0xFFFFFFFFu};
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  while (slots_[i] != 0 && ((slots_[i] & ~std::uint64_t{0xFFFFFFFFu}) != tag ||
                            KeyAt((slots_[i] & 0xFFFFFFFFu) - 1) != key)) {
    i = (i + 1) & mask;
  }
  return i;
}

void ZasobMap::Rehash(std::size_t slot_count) {
  slots_.assign(slot_count, 0);
  const std::size_t mask = slot_count - 1;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const std::uint64_t hash = HashText(KeyAt(e));
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = (hash & ~std::uint64_t{0xFFFFFFFFu}) | (e + 1);
  }
}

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
      const std::size_t by_numer =
          zasob_by_numer.insert_or_assign(record.KERG, record, operat.number);
      const std::size_t by_operat = zasob_by_operat.insert_or_assign(
          record.OPERAT, record, operat.number);
      zasob_by_numer.SetPartner(by_numer, by_operat);
      zasob_by_operat.SetPartner(by_operat, by_numer);
    }
  };
  // A county's lines are put in collation order (the costliest single step
  // of the run, asked for first thing afterwards) on other threads while
  // this one fills the maps.
  const bool order_now =
      operats.size() >= kTwoThreadsThreshold && !wrong_date;
  RunBothHalves(order_now, [&](int half) {
    if (half == 0) {
      fill_maps();
    } else if (order_now) {
      unused_lines.size();
    }
  });
  // The records and lines before a wrong date stay.
  if (wrong_date) throw *wrong_date;
}

}  // namespace ankieta
