#ifndef ANKIETA_TABLES_TAB_TEXT_H_
#define ANKIETA_TABLES_TAB_TEXT_H_

// The tab-separated text format shared by the three exports: how a file's
// bytes become text, lines and fields, how texts are trimmed and how a
// header column is found by name.
//
// Lines and fields are std::string_view into the decoded text of the file,
// which a TextArena owns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tables/text_arena.h"

namespace ankieta {

// The lines of one file, in order, numbered from 1 (the header); views into
// the arena given to LoadTextLines. Lines hold no CR or LF; every other
// character, NUL included, is kept.
using LineList = std::vector<std::string_view>;

// Reads a whole file and splits it into lines. The bytes are decoded with the
// legacy code page (every byte decodes; no byte-order mark is recognised
// unless the legacy code page is UTF-8). When the file cannot be read the
// read and decode are tried once more, and then a last time as strict UTF-8
// (a leading byte-order mark skipped). Raises the Error of the last attempt:
// "Cannot open file "<path>". <os text>" or "No mapping for the Unicode
// character exists in the target multi-byte code page".
LineList LoadTextLines(const Env& env, const std::string& path,
                       TextArena& arena);

// The lines of an export whose reader needs only a few of its fields, read
// as LoadTextLines reads them. Where the legacy code page leaves ASCII as it
// is and makes every other byte a non-ASCII character (as real code pages
// do), tabs, line ends and blanks are the same bytes before and after
// decoding, so the lines are split as read and only the fields asked for
// are decoded: most of a county's approval list is never looked at.
// Otherwise the lines are decoded whole, and Decode gives fields back as
// they are.
class FieldwiseLines {
 public:
  static FieldwiseLines Load(const Env& env, const std::string& path,
                             TextArena& arena);

  const LineList& lines() const { return lines_; }

  // The text of a field of these lines, as LoadTextLines would have given
  // it. A field that has to be decoded is decoded into arena.
  std::string_view Decode(std::string_view field, TextArena& arena) const;

 private:
  LineList lines_;
  // The UTF-8 form of each byte; empty when the lines are decoded already.
  std::vector<std::string> utf8_of_byte_;
};

// Splits text into lines at CR LF, LF or CR (LF CR is two breaks). A break
// at the very end adds no empty line; empty text gives no lines.
LineList SplitLines(std::string_view text);

// Cuts a line at every tab: k tabs give k + 1 fields; an empty line gives no
// fields. Fields are not trimmed.
std::vector<std::string_view> SplitFields(std::string_view line);

// The same split into fields, which is cleared first; a reader walking a
// million lines reuses one vector instead of allocating one per line.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields);

// The same split, stopped once count fields are found: a reader that needs
// the first few columns of a long line leaves the rest of it unread. The
// fields found are those SplitFields gives first.
void SplitFieldsUpTo(std::string_view line, std::size_t count,
                     std::vector<std::string_view>& fields);

// The field at index, or the empty text when the line has no such field.
inline std::string_view FieldAt(const std::vector<std::string_view>& fields,
                                std::size_t index) {
  return index < fields.size() ? fields[index] : std::string_view();
}

// Removes every leading and trailing character from U+0000 to U+0020, and
// nothing else (a no-break space stays).
std::string_view Trim(std::string_view text);

// Trims, then removes one pair of enclosing apostrophes.
std::string_view CleanField(std::string_view text);

// The index of the first header field that, trimmed, equals name ignoring the
// case of ASCII letters only; -1 when none does.
int FindColumn(const std::vector<std::string_view>& header,
               std::string_view name);

// The integer text rule: an optional sign and decimal digits within 32 bits,
// or a sign, one of the prefixes $ x X 0x 0X and at most eight significant
// hexadecimal digits (read as a 32-bit pattern). Leading spaces are skipped;
// anything else gives std::nullopt.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_TAB_TEXT_H_
