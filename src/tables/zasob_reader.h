#ifndef ANKIETA_TABLES_ZASOB_READER_H_
#define ANKIETA_TABLES_ZASOB_READER_H_

// The acceptance register (zasob.tab): the documentation centre's list of
// accepted operats, with registration number, operat and acceptance day.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tables/dates.h"
#include "tables/tab_text.h"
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
    return std::hash<std::string_view>()(text);
  }
};

// Records by one of their keys: exact keys, a later insert under a key
// replacing the earlier record. A county's register has a million lines, so
// the entries lie in one array, in the order first inserted, found through
// an open-addressed table of positions rather than a node each. Entries are
// never removed, and pointers to them stay valid until the next insert.
class ZasobMap {
 public:
  using value_type = std::pair<std::string_view, TZasobRec>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  ZasobMap() = default;

  // Makes room for count entries in all without growing again.
  void reserve(std::size_t count);

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Puts record under key, replacing any record under it; returns the
  // position of the entry, which stays the key's for good.
  std::size_t insert_or_assign(std::string_view key, const TZasobRec& record);

  // The record under key, or nullptr.
  TZasobRec* Find(std::string_view key);
  const TZasobRec* Find(std::string_view key) const;

  // The position of the entry under key, or npos; the record at a position.
  std::size_t FindPosition(std::string_view key) const;
  TZasobRec& RecordAt(std::size_t position) {
    return entries_[position].second;
  }
  const TZasobRec& RecordAt(std::size_t position) const {
    return entries_[position].second;
  }

  // Two maps filled from the same records (one by number, one by operat)
  // note for each entry its partner: the position of the entry under the
  // same record's other key in the other map. An entry found in one map
  // then leads to its partner without a second search. PartnerOf gives
  // npos where none was noted.
  void SetPartner(std::size_t position, std::size_t partner);
  std::size_t PartnerOf(std::size_t position) const {
    if (position >= partners_.size() || partners_[position] == kNoPartner)
      return npos;
    return partners_[position];
  }
  void PrefetchPartner(std::size_t position) const {
    if (position < partners_.size()) __builtin_prefetch(&partners_[position]);
  }
  void PrefetchRecord(std::size_t position) const {
    __builtin_prefetch(&entries_[position].second.Used);
  }

  // Asks the processor to fetch where key's slot lies, so that a later
  // insert or Find under key waits less; changes nothing.
  void Prefetch(std::string_view key) const;

  // The later fetches of a look-up under key, asked for once the earlier
  // ones have had time to arrive: PrefetchEntry reads key's first slot and
  // asks for the entry it names, PrefetchTexts reads that entry too and asks
  // for its key's text and its record's line. Both return false, and ask
  // for nothing, when the first slot cannot hold key (the key is most
  // likely not in the map). Neither changes anything.
  bool PrefetchEntry(std::string_view key) const;
  bool PrefetchTexts(std::string_view key) const;

  // The record under key; raises std::out_of_range when there is none.
  const TZasobRec& at(std::string_view key) const;
  std::size_t count(std::string_view key) const {
    return Find(key) != nullptr ? 1 : 0;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  // The entry key's first slot names when the slot's hash half is key's.
  const value_type* FirstSlotEntry(std::string_view key) const;
  // The slot holding key, or the free slot where it belongs.
  std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
  void Rehash(std::size_t slot_count);

  std::vector<value_type> entries_;
  // Entry positions fit 32 bits (see slots_).
  static constexpr std::uint32_t kNoPartner = 0xFFFFFFFFu;
  std::vector<std::uint32_t> partners_;  // by entry position
  // Entry position + 1 in the low half (0 = free), the high half of the
  // key's hash in the high half: most strangers are told apart without
  // reading their text.
  std::vector<std::uint64_t> slots_;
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
