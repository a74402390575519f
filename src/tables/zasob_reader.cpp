#include "tables/zasob_reader.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

namespace ankieta {

namespace {

std::uint64_t KeyHash(std::string_view key) {
  return std::hash<std::string_view>()(key);
}

constexpr char kHeaderMessage[] =
    "zasob.tab: brak wymaganych kolumn o nazwach (NUMER, OPERAT, "
    "D_PRZYJECIA). Plik należy wyeksportować z włączoną opcją \"Eksportuj "
    "nazwy pól\".";

}  // namespace

void ZasobMap::reserve(std::size_t count) {
  entries_.reserve(count);
  // At most three quarters of the slots in use.
  const std::size_t wanted =
      std::bit_ceil(std::max<std::size_t>(count + count / 3 + 1, 16));
  if (wanted > slots_.size()) Rehash(wanted);
}

std::size_t ZasobMap::insert_or_assign(std::string_view key,
                                       const TZasobRec& record) {
  if ((entries_.size() + 1) * 4 > slots_.size() * 3)
    Rehash(std::max<std::size_t>(slots_.size() * 2, 16));
  const std::uint64_t hash = KeyHash(key);
  std::uint64_t& slot = slots_[SlotOf(key, hash)];
  if (slot != 0) {
    const std::size_t position = (slot & 0xFFFFFFFFu) - 1;
    entries_[position].second = record;
    return position;
  }
  entries_.emplace_back(key, record);
  slot = (hash & ~std::uint64_t{0xFFFFFFFFu}) | entries_.size();
  return entries_.size() - 1;
}

TZasobRec* ZasobMap::Find(std::string_view key) {
  return const_cast<TZasobRec*>(std::as_const(*this).Find(key));
}

const TZasobRec* ZasobMap::Find(std::string_view key) const {
  const std::size_t position = FindPosition(key);
  return position == npos ? nullptr : &entries_[position].second;
}

std::size_t ZasobMap::FindPosition(std::string_view key) const {
  if (slots_.empty()) return npos;
  const std::uint64_t slot = slots_[SlotOf(key, KeyHash(key))];
  if (slot == 0) return npos;
  return (slot & 0xFFFFFFFFu) - 1;
}

void ZasobMap::SetPartner(std::size_t position, std::size_t partner) {
  if (partners_.size() < entries_.size()) {
    partners_.reserve(entries_.capacity());
    partners_.resize(entries_.size(), kNoPartner);
  }
  partners_[position] =
      partner == npos ? kNoPartner : static_cast<std::uint32_t>(partner);
}

void ZasobMap::Prefetch(std::string_view key) const {
  if (slots_.empty()) return;
  __builtin_prefetch(&slots_[KeyHash(key) & (slots_.size() - 1)]);
}

const ZasobMap::value_type* ZasobMap::FirstSlotEntry(
    std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const std::uint64_t hash = KeyHash(key);
  const std::uint64_t slot = slots_[hash & (slots_.size() - 1)];
  if (slot == 0 || (slot ^ hash) >> 32 != 0) return nullptr;
  return &entries_[(slot & 0xFFFFFFFFu) - 1];
}

bool ZasobMap::PrefetchEntry(std::string_view key) const {
  const value_type* entry = FirstSlotEntry(key);
  if (entry == nullptr) return false;
  __builtin_prefetch(entry);
  __builtin_prefetch(reinterpret_cast<const char*>(entry + 1) - 1);
  return true;
}

bool ZasobMap::PrefetchTexts(std::string_view key) const {
  const value_type* entry = FirstSlotEntry(key);
  if (entry == nullptr) return false;
  __builtin_prefetch(entry->first.data());
  __builtin_prefetch(entry->second.OPERAT.data());
  __builtin_prefetch(entry->second.SourceLine.data());
  return true;
}

const TZasobRec& ZasobMap::at(std::string_view key) const {
  const TZasobRec* record = Find(key);
  if (record == nullptr) throw std::out_of_range("ZasobMap::at");
  return *record;
}

std::size_t ZasobMap::SlotOf(std::string_view key, std::uint64_t hash) const {
  const std::uint64_t tag = hash & ~std::uint64_t{0xFFFFFFFFu};
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  while (slots_[i] != 0 &&
         ((slots_[i] & ~std::uint64_t{0xFFFFFFFFu}) != tag ||
          entries_[(slots_[i] & 0xFFFFFFFFu) - 1].first != key)) {
    i = (i + 1) & mask;
  }
  return i;
}

void ZasobMap::Rehash(std::size_t slot_count) {
  slots_.assign(slot_count, 0);
  const std::size_t mask = slot_count - 1;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const std::uint64_t hash = KeyHash(entries_[e].first);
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
    // A register's slots are spread over megabytes: the fetches start now
    // and run while the date is read.
    zasob_by_numer.Prefetch(record.KERG);
    zasob_by_operat.Prefetch(record.OPERAT);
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
    const std::size_t by_numer =
        zasob_by_numer.insert_or_assign(record.KERG, record);
    const std::size_t by_operat =
        zasob_by_operat.insert_or_assign(record.OPERAT, record);
    zasob_by_numer.SetPartner(by_numer, by_operat);
    zasob_by_operat.SetPartner(by_operat, by_numer);
    unused_lines.Add(line);
  }
}

}  // namespace ankieta
