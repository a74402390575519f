#ifndef ANKIETA_TABLES_CODE_PAGE_TEXT_H_
#define ANKIETA_TABLES_CODE_PAGE_TEXT_H_

// Decoding an export's bytes to the UTF-8 text the core works on: from a
// single-byte legacy code page (every byte decodes), or as strict UTF-8;
// whole, or field by field as the rules need it (TextDecoder).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tables/text_arena.h"

namespace ankieta {

// Decodes bytes of a single-byte code page to UTF-8. Never fails.
std::string DecodeSingleByte(const SingleByteCodePage& code_page,
                             std::string_view bytes);

// The length of a leading UTF-8 byte-order mark: 3 or 0.
std::size_t Utf8BomLength(std::string_view bytes);

// Raises Error("No mapping for the Unicode character exists in the target
// multi-byte code page") unless bytes are well-formed UTF-8: no overlong
// forms, no surrogates, nothing above U+10FFFF, no cut sequence.
void CheckStrictUtf8(std::string_view bytes);

// Strict UTF-8 reading: skips a leading EF BB BF and returns the rest;
// raises as CheckStrictUtf8 does.
std::string DecodeStrictUtf8(std::string_view bytes);

// How the text of an export held as read becomes UTF-8. A county's exports
// run to hundreds of megabytes, most of which only pass through the run, so
// an export is held as read ("raw") where its code page allows, split into
// lines and fields where it lies, and only the fields whose characters a
// rule reads, or that are written out, are decoded. A raw text's tabs, line
// ends, blanks and other ASCII are its characters as they are, and two raw
// texts are equal exactly when their characters are.
//
// A default TextDecoder is UTF-8's: the text is its characters already.
// Copies share their table. Every call may come from any thread.
class TextDecoder {
 public:
  TextDecoder() = default;
  // A code page's; the code page must hold raw text (CanHoldRaw).
  explicit TextDecoder(const SingleByteCodePage& code_page);

  // Whether a code page's text can be held raw: it keeps ASCII as it is,
  // makes every other byte a non-ASCII character, and gives each byte a
  // character of its own (as every single-byte Windows code page does but
  // for its undefined bytes).
  static bool CanHoldRaw(const SingleByteCodePage& code_page);

  // Whether raw text must be decoded: a code page's, with a byte above
  // 0x7F.
  bool Needs(std::string_view raw) const;
  // The UTF-8 of raw: raw itself when it needs no decoding, else its
  // decoded copy in scratch (valid until scratch changes) or kept in arena.
  std::string_view Decode(std::string_view raw, std::string& scratch) const;
  std::string_view Decode(std::string_view raw, TextArena& arena) const;
  std::string ToUtf8(std::string_view raw) const;
  // Appends the UTF-8 of raw to out.
  void AppendDecoded(std::string_view raw, std::string& out) const;

  // The most UTF-8 bytes one byte of raw text can become.
  std::size_t MaxBytesPerByte() const;
  // Writes the UTF-8 of raw at out, which must have room for
  // raw.size() * MaxBytesPerByte() + 3 bytes (the last three only scratch);
  // returns the end of what it wrote.
  char* DecodeInto(std::string_view raw, char* out) const;

 private:
  struct Table;
  std::shared_ptr<const Table> table_;  // none: UTF-8
};

// The decoder of text that is UTF-8 already.
const TextDecoder& Utf8Decoder();

}  // namespace ankieta

#endif  // ANKIETA_TABLES_CODE_PAGE_TEXT_H_
