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

  // Puts record under key, replacing any record under it.
  void insert_or_assign(std::string_view key, const TZasobRec& record);

  // The record under key, or nullptr.
  TZasobRec* Find(std::string_view key);
  const TZasobRec* Find(std::string_view key) const;

  // Asks the processor to fetch where key's slot lies, so that a later
  // insert or Find under key waits less; changes nothing.
  void Prefetch(std::string_view key) const;

  // The later fetches of a look-up under key, asked for once the earlier
  // ones have had time to arrive: PrefetchEntry reads key's first slot and
  // asks for the entry it names, PrefetchTexts reads that entry too and asks
  // for its key's text and its record's line. Neither changes anything.
  void PrefetchEntry(std::string_view key) const;
  void PrefetchTexts(std::string_view key) const;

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
  // The slot holding key, or the free slot where it belongs.
  std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
  void Rehash(std::size_t slot_count);

  std::vector<value_type> entries_;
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
