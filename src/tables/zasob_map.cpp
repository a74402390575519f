#include "tables/zasob_map.h"

#include <cmath>
#include <limits>
#include <new>
#include <optional>

namespace ankieta {

namespace {

// Where part lies within whole, if it does, as an offset from whole's start.
std::optional<std::size_t> OffsetWithin(std::string_view part,
                                        std::string_view whole) {
  if (part.data() == nullptr || whole.data() == nullptr) return std::nullopt;
  const auto start = reinterpret_cast<std::uintptr_t>(whole.data());
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  if (at < start || at - start > whole.size() ||
      part.size() > whole.size() - (at - start)) {
    return std::nullopt;
  }
  return at - start;
}

// A whole day that a 32-bit number holds. The range is checked before the
// conversion: converting a double outside it is undefined.
bool IsInt32Day(double day) {
  return day >= std::numeric_limits<std::int32_t>::min() &&
         day <= std::numeric_limits<std::int32_t>::max() &&
         day == std::trunc(day);
}

}  // namespace

std::uint32_t ZasobRecords::Add(const TZasobRec& record) {
  if (compact_.size() >= kNone) throw std::bad_alloc();
  constexpr std::size_t kField = std::numeric_limits<std::uint16_t>::max();
  const std::string_view line = record.SourceLine;
  const std::optional<std::size_t> kerg = OffsetWithin(record.KERG, line);
  const std::optional<std::size_t> operat = OffsetWithin(record.OPERAT, line);
  const double day = record.DataPrzyjecia;
  Compact entry;
  // The compact form: both fields within the first 64 KiB of their line,
  // which is shorter than 4 GiB, and a day a 32-bit number holds.
  if (kerg && operat && *kerg + record.KERG.size() <= kField &&
      *operat + record.OPERAT.size() <= kField && line.size() < kNone &&
      IsInt32Day(day)) {
    entry.line = line.data();
    entry.size = static_cast<std::uint32_t>(line.size());
    entry.day = static_cast<std::int32_t>(day);
    entry.kerg_offset = static_cast<std::uint16_t>(*kerg);
    entry.kerg_size = static_cast<std::uint16_t>(record.KERG.size());
    entry.operat_offset = static_cast<std::uint16_t>(*operat);
    entry.operat_size = static_cast<std::uint16_t>(record.OPERAT.size());
  } else {
    if (whole_.size() >= kNone) throw std::bad_alloc();
    entry.size = static_cast<std::uint32_t>(whole_.size());
    whole_.push_back(record);
  }
  compact_.push_back(entry);
  return static_cast<std::uint32_t>(compact_.size() - 1);
}

void ZasobRecords::Append(const ZasobRecords& more) {
  if (more.compact_.size() >= kNone - compact_.size()) throw std::bad_alloc();
  const std::size_t first = compact_.size();
  compact_.insert(compact_.end(), more.compact_.begin(), more.compact_.end());
  if (more.whole_.empty()) return;
  // A record kept whole names its place among the whole ones.
  for (std::size_t i = first; i < compact_.size(); ++i) {
    if (compact_[i].line == nullptr)
      compact_[i].size += static_cast<std::uint32_t>(whole_.size());
  }
  whole_.insert(whole_.end(), more.whole_.begin(), more.whole_.end());
}

TZasobRec ZasobRecords::At(std::uint32_t number) const {
  const Compact& entry = compact_[number];
  if (entry.line == nullptr) return whole_[entry.size];
  return {KergOf(number), OperatOf(number), static_cast<double>(entry.day),
          LineOf(number)};
}

std::string_view ZasobRecords::KergOf(std::uint32_t number) const {
  const Compact& entry = compact_[number];
  if (entry.line == nullptr) return whole_[entry.size].KERG;
  return {entry.line + entry.kerg_offset, entry.kerg_size};
}

std::string_view ZasobRecords::OperatOf(std::uint32_t number) const {
  const Compact& entry = compact_[number];
  if (entry.line == nullptr) return whole_[entry.size].OPERAT;
  return {entry.line + entry.operat_offset, entry.operat_size};
}

std::string_view ZasobRecords::LineOf(std::uint32_t number) const {
  const Compact& entry = compact_[number];
  if (entry.line == nullptr) return whole_[entry.size].SourceLine;
  return {entry.line, entry.size};
}

void ZasobRecords::PrefetchLine(std::uint32_t number) const {
  const Compact& entry = compact_[number];
  // The number and the operat are fields of the line, near its start.
  if (entry.line != nullptr) {
    PrefetchForRead(entry.line);
    PrefetchForRead(entry.line + entry.operat_offset);
  }
}

void ZasobMap::Put(std::uint32_t number) {
  table_.Put(keys_.KeyOfRecord(number), number);
}

void ZasobMap::PutAll(Workers& workers, std::uint32_t begin,
                      std::uint32_t end) {
  table_.PutAll(workers, begin, end, [&](std::size_t number) {
    return std::optional<std::string_view>(
        keys_.KeyOfRecord(static_cast<std::uint32_t>(number)));
  });
}

}  // namespace ankieta
