#ifndef ANKIETA_TABLES_ZASOB_READER_H_
#define ANKIETA_TABLES_ZASOB_READER_H_

// The acceptance register (zasob.tab): the documentation centre's list of
// accepted operats, with registration number, operat and acceptance day.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tables/dates.h"
#include "tables/tab_text.h"
#include "tables/text_hash.h"
#include "tables/unused_lines.h"

namespace ankieta {

// One accepted operat. The texts are views into the register's text, kept by
// the run's TextArena.
struct TZasobRec {
  std::string_view KERG;        // NUMER field, trimmed
  std::string_view OPERAT;      // OPERAT field, trimmed
  TDateTime DataPrzyjecia = 0;  // acceptance day, whole days; 0 = none
  std::string_view SourceLine;  // the whole line as read, untrimmed
  bool Used = false;
};

// Hashing for maps keyed by text views; keys compare exactly.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return HashText(text);
  }
};

// Records by one of their keys: exact keys, a later insert under a key
// replacing the earlier record. A county's register has a million lines, so
// the entries lie in one array, in the order first inserted, found through
// an open-addressed table of positions rather than a node each; an entry's
// position stays its key's for good (entries are never removed).
//
// Each map holds its own copy of every record, in a compact form: the
// register's records are texts of their own line (the number and operat are
// fields of it), so an entry keeps the line's place and the fields' places
// within it, in 40 bytes instead of a key and a record of 80. A record of
// any other texts is kept whole. Either way a record reads back as stored;
// Find and RecordAt give copies, and MarkUsed sets Used in the map's own.
// An entry also keeps the number UnusedLines gave the record's line when it
// was added there, for the run to find the line by.
class ZasobMap {
 public:
  using value_type = std::pair<std::string_view, TZasobRec>;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Walks the entries in the order first inserted, giving copies.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ZasobMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const_iterator() = default;
    value_type operator*() const {
      return {map_->KeyAt(position_), map_->RecordAt(position_)};
    }
    const_iterator& operator++() {
      ++position_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++position_;
      return before;
    }
    bool operator==(const const_iterator& other) const = default;

   private:
    friend class ZasobMap;
    const_iterator(const ZasobMap* map, std::size_t position)
        : map_(map), position_(position) {}
    const ZasobMap* map_ = nullptr;
    std::size_t position_ = 0;
  };
  using iterator = const_iterator;

  ZasobMap() = default;

  // Makes room for count entries in all without growing again.
  void reserve(std::size_t count);

  // The line number of an entry whose line was not numbered.
  static constexpr std::uint32_t kNoLineNumber = 0xFFFFFFFFu;

  // Puts record under key, replacing any record under it; returns the
  // position of the entry. line_number is what UnusedLines::Add gave the
  // record's line, if it was added there.
  std::size_t insert_or_assign(std::string_view key, const TZasobRec& record,
                               std::uint32_t line_number = kNoLineNumber);

  // A copy of the record under key, if any.
  std::optional<TZasobRec> Find(std::string_view key) const;

  // The position of the entry under key, or npos.
  std::size_t FindPosition(std::string_view key) const;

  // The key and a copy of the record at a position.
  std::string_view KeyAt(std::size_t position) const;
  TZasobRec RecordAt(std::size_t position) const {
    const Entry& entry = entries_[position];
    TZasobRec record;
    if (entry.line == nullptr) {
      record = whole_[entry.kerg_offset].second;
    } else {
      record.KERG = {entry.line + entry.kerg_offset, entry.kerg_size};
      record.OPERAT = {entry.line + entry.operat_offset, entry.operat_size};
      record.DataPrzyjecia = entry.date;
      record.SourceLine = {entry.line, entry.line_size & kLineSizeMask};
    }
    record.Used = std::atomic_ref<std::uint8_t>(used_[position])
                      .load(std::memory_order_relaxed) != 0;
    return record;
  }

  // The number UnusedLines gave the line of the record at a position, or
  // kNoLineNumber.
  std::uint32_t LineNumberAt(std::size_t position) const {
    return entries_[position].line_number;
  }

  // Sets Used of the record at a position. Several threads may mark
  // records at once, the same one included. The marks lie apart from the
  // entries, a byte each: a run marks a million records at random places,
  // and so many bytes stay in the processor's cache where the entries
  // would not.
  void MarkUsed(std::size_t position) {
    std::atomic_ref<std::uint8_t>(used_[position])
        .store(1, std::memory_order_relaxed);
  }

  // Two maps filled from the same records (one by number, one by operat)
  // note for each entry its partner: the position of the entry under the
  // same record's other key in the other map. An entry found in one map
  // then leads to its partner without a second search. PartnerOf gives
  // npos where none was noted.
  void SetPartner(std::size_t position, std::size_t partner);
  std::size_t PartnerOf(std::size_t position) const {
    if (position >= entries_.size() || entries_[position].partner == kNoPartner)
      return npos;
    return entries_[position].partner;
  }

  // Asks the processor to fetch where key's slot lies, so that a later
  // insert or search under key waits less; changes nothing.
  void Prefetch(std::string_view key) const;

  // The later fetches of a search under key, asked for once the earlier
  // ones have had time to arrive: PrefetchEntry reads key's first slot and
  // asks for the entry it names, PrefetchTexts reads that entry too and asks
  // for its line. Both return false, and ask for nothing, when the first
  // slot cannot hold key (the key is most likely not in the map). Neither
  // changes anything.
  bool PrefetchEntry(std::string_view key) const;
  bool PrefetchTexts(std::string_view key) const;

  // Fetches ahead for a position: its entry, its mark.
  void PrefetchRecord(std::size_t position) const {
    __builtin_prefetch(&entries_[position]);
  }
  void PrefetchMark(std::size_t position) const {
    __builtin_prefetch(&used_[position], 1);
  }

  // A copy of the record under key; raises std::out_of_range when there is
  // none.
  TZasobRec at(std::string_view key) const;
  std::size_t count(std::string_view key) const {
    return FindPosition(key) != npos ? 1 : 0;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, entries_.size()}; }

 private:
  // Entry positions fit 32 bits (see slots_).
  static constexpr std::uint32_t kNoPartner = 0xFFFFFFFFu;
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
    std::uint32_t partner = kNoPartner;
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

  // The entry key's first slot names when the slot's hash half is key's.
  const Entry* FirstSlotEntry(std::string_view key) const;
  // The slot holding key, or the free slot where it belongs.
  std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
  void Rehash(std::size_t slot_count);

  std::vector<Entry> entries_;
  std::vector<value_type> whole_;  // records kept whole, with their keys
  // Entry position + 1 in the low half (0 = free), the high half of the
  // key's hash in the high half: most strangers are told apart without
  // reading their text.
  std::vector<std::uint64_t> slots_;
  // By entry position: 1 = Used. Marks are set and read through atomic
  // references, as other threads may mark records meanwhile; reading one
  // changes nothing, hence mutable.
  mutable std::vector<std::uint8_t> used_;
};

// Reads zasob.tab into the two maps (by KERG and by OPERAT; a later line
// replaces an earlier one under the same key) and adds the text of every
// accepted line to unused_lines. Raises Error for an unreadable file, a header
// without NUMER, OPERAT or D_PRZYJECIA, or an unreadable acceptance date.
void LoadZasobTable(const Env& env, const std::string& path, TextArena& arena,
                    ZasobMap& zasob_by_numer, ZasobMap& zasob_by_operat,
                    UnusedLines& unused_lines);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_ZASOB_READER_H_
