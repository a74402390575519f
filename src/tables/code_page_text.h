#ifndef ANKIETA_TABLES_CODE_PAGE_TEXT_H_
#define ANKIETA_TABLES_CODE_PAGE_TEXT_H_

// Decoding an export's bytes to the UTF-8 text the core works on: from a
// single-byte legacy code page (every byte decodes), or as strict UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace ankieta {

// Decodes bytes of a single-byte code page to UTF-8. Never fails.
std::string DecodeSingleByte(const SingleByteCodePage& code_page,
                             std::string_view bytes);

// The same decoding, of text in place: within its capacity when the decoded
// text fits there, else through a new buffer. The result equals
// DecodeSingleByte's.
void DecodeSingleByteInPlace(const SingleByteCodePage& code_page,
                             std::string& text);

// The length of a leading UTF-8 byte-order mark: 3 or 0.
std::size_t Utf8BomLength(std::string_view bytes);

// Raises Error("No mapping for the Unicode character exists in the target
// multi-byte code page") unless bytes are well-formed UTF-8: no overlong
// forms, no surrogates, nothing above U+10FFFF, no cut sequence.
void CheckStrictUtf8(std::string_view bytes);

// Strict UTF-8 reading: skips a leading EF BB BF and returns the rest;
// raises as CheckStrictUtf8 does.
std::string DecodeStrictUtf8(std::string_view bytes);

// The UTF-8 form of each byte (by value) of a code page that leaves ASCII
// as it is and makes every other byte a non-ASCII character, as every real
// single-byte code page does: then tabs, line ends and blanks are the same
// bytes before and after decoding, and a text can be split before it is
// decoded. nullopt for any other table.
std::optional<std::vector<std::string>> AsciiKeepingUtf8(
    const SingleByteCodePage& code_page);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_CODE_PAGE_TEXT_H_
