#ifndef ANKIETA_TABLES_ZASOB_READER_H_
#define ANKIETA_TABLES_ZASOB_READER_H_

// The acceptance register (zasob.tab): the documentation centre's list of
// accepted operats, with registration number, operat and acceptance day.

#include <string>
#include <string_view>
#include <unordered_map>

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

using ZasobMap =
    std::unordered_map<std::string_view, TZasobRec, TextHash, std::equal_to<>>;

// Reads zasob.tab into the two maps (by KERG and by OPERAT; a later line
// replaces an earlier one under the same key) and adds the text of every
// accepted line to unused_lines. Raises Error for an unreadable file, a header
// without NUMER, OPERAT or D_PRZYJECIA, or an unreadable acceptance date.
void LoadZasobTable(const Env& env, const std::string& path, TextArena& arena,
                    ZasobMap& zasob_by_numer, ZasobMap& zasob_by_operat,
                    UnusedLines& unused_lines);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_ZASOB_READER_H_
