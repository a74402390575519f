// Lines, fields and decoding of the export format. Invariants: the lines and
// the line breaks between them give back the text exactly; the fields joined
// with tabs give back the line; single-byte decoding is the code page's table
// applied byte by byte; strict UTF-8 decoding accepts exactly the
// well-formed texts and returns them without a leading byte-order mark.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/error.h"
#include "tables/code_page_text.h"
#include "tables/tab_text.h"

using ankieta::fuzz::RawLines;

namespace {

void CheckLines(std::string_view text) {
  const ankieta::LineList lines = ankieta::SplitLines(text);
  // Walk the text along the lines: each line must stand at the current
  // position, followed by one line break (CR LF, CR or LF) or the end.
  std::size_t pos = 0;
  for (std::string_view line : lines) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos, line);
    FUZZ_CHECK(text.substr(pos, line.size()) == line, line);
    pos += line.size();
    FUZZ_CHECK(pos == text.size() || text[pos] == '\r' || text[pos] == '\n',
               "a line stopped short of a line break");
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  FUZZ_CHECK(pos == text.size(), "the lines do not cover the text");
  FUZZ_CHECK(lines.size() == RawLines(text).size(), "line count");

  for (std::string_view line : lines) {
    const std::vector<std::string_view> fields = ankieta::SplitFields(line);
    if (line.empty()) {
      FUZZ_CHECK(fields.empty(), "an empty line gave fields");
      continue;
    }
    std::string joined;
    std::size_t tabs = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      FUZZ_CHECK(fields[i].find('\t') == std::string_view::npos, fields[i]);
      if (i > 0) joined += '\t';
      joined += fields[i];
    }
    for (char c : line) tabs += c == '\t';
    FUZZ_CHECK(fields.size() == tabs + 1, line);
    FUZZ_CHECK(joined == line, line);

    // Trimming removes U+0000..U+0020 at both ends and nothing else.
    const std::string_view trimmed = ankieta::Trim(line);
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && static_cast<unsigned char>(line[begin]) <= 0x20)
      ++begin;
    while (end > begin && static_cast<unsigned char>(line[end - 1]) <= 0x20)
      --end;
    FUZZ_CHECK(trimmed == line.substr(begin, end - begin), line);
  }
}

void CheckDecoding(std::string_view bytes) {
  static const std::optional<ankieta::SingleByteCodePage> code_page =
      ankieta::Env::Default().LegacyCodePage();
  if (code_page) {
    const std::string decoded = ankieta::DecodeSingleByte(*code_page, bytes);
    FUZZ_CHECK(decoded == ankieta::fuzz::DecodeByTable(*code_page, bytes),
               "single-byte decoding differs from the table");
    FUZZ_CHECK(ankieta::fuzz::IsWellFormedUtf8(decoded),
               "single-byte decoding gave broken UTF-8");
    // Decoding piece by piece, as the run decodes the fields and lines of
    // an export held raw: appended, and split at every tab first (where the
    // code page keeps tabs apart, the pieces decode to the whole).
    const ankieta::TextDecoder decoder(*code_page);
    std::string appended = "x";
    decoder.AppendDecoded(bytes, appended);
    FUZZ_CHECK(appended == "x" + decoded, "decoding piece by piece differs");
    if (ankieta::TextDecoder::CanHoldRaw(*code_page)) {
      std::string fieldwise;
      const std::vector<std::string_view> fields = ankieta::SplitFields(bytes);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) fieldwise += '\t';
        fieldwise += decoder.ToUtf8(fields[i]);
      }
      FUZZ_CHECK(fieldwise == decoded, "fields decode to other text");
    }
    CheckLines(decoded);
  }

  const bool well_formed = ankieta::fuzz::IsWellFormedUtf8(
      bytes.substr(0, 3) == "\xEF\xBB\xBF" ? bytes.substr(3) : bytes);
  try {
    const std::string text = ankieta::DecodeStrictUtf8(bytes);
    FUZZ_CHECK(well_formed, "broken UTF-8 was accepted");
    const std::string_view rest =
        bytes.substr(0, 3) == "\xEF\xBB\xBF" ? bytes.substr(3) : bytes;
    FUZZ_CHECK(text == rest, "strict UTF-8 decoding changed the text");
  } catch (const ankieta::Error& e) {
    FUZZ_CHECK(!well_formed, "well-formed UTF-8 was refused");
    FUZZ_CHECK(e.message() ==
                   "No mapping for the Unicode character exists in the target "
                   "multi-byte code page",
               e.message());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckLines(bytes);
  CheckDecoding(bytes);
  return 0;
}
