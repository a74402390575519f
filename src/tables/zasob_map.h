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

#include "base/hash_table.h"
#include "base/prefetch.h"
#include "base/workers.h"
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
  // Adds more's records, in their order.
  void Append(const ZasobRecords& more);

  TZasobRec At(std::uint32_t number) const;
  std::string_view KergOf(std::uint32_t number) const;
  std::string_view OperatOf(std::uint32_t number) const;
  std::string_view LineOf(std::uint32_t number) const;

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
// replacing the earlier record. The map holds the records' numbers; its
// keys are the records' own texts.
class ZasobMap {
 public:
  enum class Key { kKerg, kOperat };

  ZasobMap(const ZasobRecords& records, Key key)
      : keys_{&records, key}, table_(keys_) {}

  std::size_t size() const { return table_.size(); }
  const ZasobRecords& records() const { return *keys_.records; }

  // Puts record number under its key, replacing any record under it.
  void Put(std::uint32_t number);
  // Puts records begin to end - 1 as Put would one by one, in that order;
  // a county's on all workers.
  void PutAll(Workers& workers, std::uint32_t begin, std::uint32_t end);

  // The number of the record under key, or ZasobRecords::kNone.
  std::uint32_t Find(std::string_view key) const { return table_.Find(key); }
  // found[i] = Find(keys[i]) for each key, the look-ups of many keys
  // overlapping their waits for memory; found is as long as keys.
  void FindMany(std::span<const std::string_view> keys,
                std::span<std::uint32_t> found) const {
    table_.FindMany(keys, found);
  }

 private:
  // A slot's value is a record's number, and its key is read from the
  // record: the record's entry, then its line.
  struct Slots {
    struct Ref {};
    static constexpr int kKeyHops = 2;
    std::string_view KeyOfRecord(std::uint32_t number) const {
      return key == Key::kKerg ? records->KergOf(number)
                               : records->OperatOf(number);
    }
    Ref Make(std::string_view) const { return {}; }
    std::string_view KeyOf(const hash_table::Slot<Ref>& slot) const {
      return KeyOfRecord(slot.value - 1);
    }
    void FetchKey(const hash_table::Slot<Ref>& slot, int hop) const {
      if (hop == 0) {
        records->Prefetch(slot.value - 1);
      } else {
        records->PrefetchLine(slot.value - 1);
      }
    }

    const ZasobRecords* records;
    Key key;
  };
  static_assert(sizeof(hash_table::Slot<Slots::Ref>) == 8);

  Slots keys_;
  HashTable<Slots> table_;
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_ZASOB_MAP_H_
