#ifndef ANKIETA_TABLES_ZASOB_MAP_H_
#define ANKIETA_TABLES_ZASOB_MAP_H_

// The acceptance register as the run holds it: TZasobRec, one accepted
// operat; ZasobRecords, every record read, in the order read; and ZasobMap,
// the records by one of their keys (ZasobByNumer keys them by KERG,
// ZasobByOperat by OPERAT).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/prefetch.h"
#include "tables/dates.h"

namespace ankieta {

// One accepted operat. The texts are views into the register's text as held
// (raw where its code page allows; see TextDecoder), kept by the run's
// TextArena. (The run never reads whether a record was used, and no output
// depends on it, so no such mark is kept.)
struct TZasobRec {
  std::string_view KERG;        // NUMER field, trimmed
  std::string_view OPERAT;      // OPERAT field, trimmed
  TDateTime DataPrzyjecia = 0;  // acceptance day, whole days; 0 = none
  std::string_view SourceLine;  // the whole line as read, untrimmed
};

// The register's records, numbered from 0 in the order added; a record
// never changes once added, so both maps refer to the one copy of it. A
// county's register has a million records: each is kept in 24 bytes, as the
// places of its number and operat within its own line; a record of any
// other texts is kept whole. Either way it reads back as added.
class ZasobRecords {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  void reserve(std::size_t count) { compact_.reserve(count); }
  std::size_t size() const { return compact_.size(); }

  // Adds a record; returns its number.
  std::uint32_t Add(const TZasobRec& record);

  TZasobRec At(std::uint32_t number) const;
  std::string_view KergOf(std::uint32_t number) const;
  std::string_view OperatOf(std::uint32_t number) const;

  // Asks the processor to fetch a record, or its line; changes nothing.
  void Prefetch(std::uint32_t number) const {
    PrefetchForRead(&compact_[number]);
  }
  void PrefetchLine(std::uint32_t number) const;

 private:
  struct Compact {
    // The record's line; nullptr for a record kept whole, at whole_[size].
    const char* line = nullptr;
    std::uint32_t size = 0;
    std::int32_t day = 0;
    std::uint16_t kerg_offset = 0;
    std::uint16_t kerg_size = 0;
    std::uint16_t operat_offset = 0;
    std::uint16_t operat_size = 0;
  };
  static_assert(sizeof(Compact) == 24);

  std::vector<Compact> compact_;
  std::vector<TZasobRec> whole_;
};

// Records by one of their keys: exact keys, a later Put under a key
// replacing the earlier record. The map holds the records' numbers in one
// open-addressed table; its keys are the records' own texts.
class ZasobMap {
 public:
  enum class Key { kKerg, kOperat };

  ZasobMap(const ZasobRecords& records, Key key)
      : records_(records), key_(key) {}

  // Makes room for count keys without growing again.
  void reserve(std::size_t count);
  // Lets go of every key and the memory that held them.
  void Release();
  std::size_t size() const { return size_; }
  const ZasobRecords& records() const { return records_; }

  // Puts record number under its key, replacing any record under it.
  void Put(std::uint32_t number);
  // Puts records begin to end - 1, in that order, as Put would one by one.
  void PutAll(std::uint32_t begin, std::uint32_t end);

  // The number of the record under key, or ZasobRecords::kNone; the second
  // form with key's HashText at hand.
  std::uint32_t Find(std::string_view key) const;
  std::uint32_t Find(std::string_view key, std::uint64_t hash) const;
  // Find of every key: found[i] for keys[i] (found as long as keys).
  void FindMany(std::span<const std::string_view> keys,
                std::span<std::uint32_t> found) const;

  // ---- Fetching ahead ------------------------------------------------------
  // A search under a key waits for three places in memory, each found from
  // the one before: the key's slot, the record it names, and the record's
  // line. These ask for them ahead, by the key's HashText, once the earlier
  // ones have had time to arrive; none changes anything. PrefetchRecord and
  // PrefetchLine return false, and ask for nothing, when none of the key's
  // first few slots can hold it (the key is most likely not in the map).
  void Prefetch(std::uint64_t hash) const;
  bool PrefetchRecord(std::uint64_t hash) const;
  bool PrefetchLine(std::uint64_t hash) const;

 private:
  // Slots: record number + 1 in the low half (0 = free), the high half of
  // the key's hash in the high half, so that most strangers are told apart
  // without reading their text.
  using Slot = std::uint64_t;

  std::string_view KeyOf(std::uint32_t number) const {
    return key_ == Key::kKerg ? records_.KergOf(number)
                              : records_.OperatOf(number);
  }
  // Put, with the key's HashText at hand.
  void Put(std::uint32_t number, std::string_view key, std::uint64_t hash);
  // The slot holding key, or the free slot where it belongs.
  std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
  // The record that one of a key's first few slots names with the key's
  // hash half, if any: most likely the key's.
  std::uint32_t LikelyRecord(std::uint64_t hash) const;
  void Rehash(std::size_t slot_count);

  const ZasobRecords& records_;
  Key key_;
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_ZASOB_MAP_H_
