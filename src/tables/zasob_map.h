#ifndef ANKIETA_TABLES_ZASOB_MAP_H_
#define ANKIETA_TABLES_ZASOB_MAP_H_

// TZasobRec, one accepted operat, and ZasobMap, the register's records by
// one of their keys (ZasobByNumer keys them by KERG, ZasobByOperat by
// OPERAT).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/prefetch.h"
#include "tables/dates.h"

namespace ankieta {

// One accepted operat. The texts are views into the register's text, kept
// by the run's TextArena. (The run never reads whether a record was used,
// and no output depends on it, so no such mark is kept.)
struct TZasobRec {
  std::string_view KERG;        // NUMER field, trimmed
  std::string_view OPERAT;      // OPERAT field, trimmed
  TDateTime DataPrzyjecia = 0;  // acceptance day, whole days; 0 = none
  std::string_view SourceLine;  // the whole line as read, untrimmed
};

// Records by one of their keys: exact keys, a later insert under a key
// replacing the earlier record. Entries lie in one array, in the order
// first inserted, found through an open-addressed table of positions; an
// entry's position stays its key's for good (entries are never removed).
//
// Each map holds its own copy of every record, in a compact form: the
// register's records are texts of their own line (the number and operat are
// fields of it), so an entry keeps the line's place and the fields' places
// within it, in 40 bytes instead of a key and a record of 72. A record of
// any other texts is kept whole. Either way a record reads back as stored.
// An entry also keeps the number UnusedLines gave the record's line, for
// the run to find the line by.
class ZasobMap {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // The line number of an entry whose line was not numbered.
  static constexpr std::uint32_t kNoLineNumber = 0xFFFFFFFFu;

  // Makes room for count entries in all without growing again.
  void reserve(std::size_t count);
  std::size_t size() const { return entries_.size(); }

  // Puts record under key, replacing any record under it; returns the
  // position of the entry. line_number is what UnusedLines::Add gave the
  // record's line.
  std::size_t insert_or_assign(std::string_view key, const TZasobRec& record,
                               std::uint32_t line_number = kNoLineNumber);

  // The position of the entry under key, or npos.
  std::size_t FindPosition(std::string_view key) const;

  // A copy of the record at a position, and the number of its line.
  TZasobRec RecordAt(std::size_t position) const;
  std::uint32_t LineNumberAt(std::size_t position) const {
    return entries_[position].line_number;
  }

  // ---- Fetching ahead ------------------------------------------------------
  // A search under key waits for three places in memory, each found from
  // the one before: key's slot, the entry it names, and the entry's line.
  // These ask for them ahead, once the earlier ones have had time to
  // arrive; none changes anything. PrefetchEntry and PrefetchTexts return
  // false, and ask for nothing, when the first slot cannot hold key (the key
  // is most likely not in the map).
  void Prefetch(std::string_view key) const;
  bool PrefetchEntry(std::string_view key) const;
  bool PrefetchTexts(std::string_view key) const;
  void PrefetchRecord(std::size_t position) const {
    PrefetchForRead(&entries_[position]);
  }

 private:
  // In line_size: the entry is under the record's OPERAT, else its KERG.
  static constexpr std::uint32_t kKeyedByOperat = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kLineSizeMask = kKeyedByOperat - 1;

  struct Entry {
    // The record's line; nullptr for a record kept whole in whole_, at
    // position kerg_offset.
    const char* line = nullptr;
    std::uint32_t line_size = 0;      // with kKeyedByOperat
    std::uint32_t kerg_offset = 0;    // from line
    std::uint32_t operat_offset = 0;  // from line
    std::uint16_t kerg_size = 0;
    std::uint16_t operat_size = 0;
    std::uint32_t line_number = kNoLineNumber;
    TDateTime date = 0;
  };
  static_assert(sizeof(Entry) <= 40);

  // The entry for record under key: compact when key is the record's KERG
  // or OPERAT (the very text), both lie within its line and are at most
  // 65535 bytes long, and the line is shorter than 2 GB; else whole, reusing
  // old's place in whole_ when old is kept whole too.
  Entry MakeEntry(std::string_view key, const TZasobRec& record,
                  const Entry* old);
  std::string_view KeyAt(std::size_t position) const;

  // Slots: entry position + 1 in the low half (0 = free), the high half of
  // the key's hash in the high half, so that most strangers are told apart
  // without reading their text.
  using Slot = std::uint64_t;
  // The slot holding key, or the free slot where it belongs.
  std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
  // The entry key's first slot names when the slot's hash half is key's.
  const Entry* FirstSlotEntry(std::string_view key) const;
  void Rehash(std::size_t slot_count);

  std::vector<Entry> entries_;
  std::vector<std::pair<std::string_view, TZasobRec>> whole_;
  std::vector<Slot> slots_;
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_ZASOB_MAP_H_
