#include "tables/tab_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tables/code_page_text.h"

namespace ankieta {

namespace {

// Trimming works on bytes: every character from U+0000 to U+0020 is a single
// byte in UTF-8, and no byte of a longer sequence falls in that range.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

std::optional<std::int32_t> ParseDecimalDigits(std::string_view digits,
                                               bool negative) {
  if (digits.empty()) return std::nullopt;
  // One more than int32 max, so that the smallest number fits before the
  // sign is applied.
  constexpr std::int64_t kLimit = 2147483648LL;
  std::int64_t value = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kLimit) return std::nullopt;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  if (value == kLimit) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseHexDigits(std::string_view digits,
                                           bool negative) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  int significant = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    if (significant == 0 && digit == 0) continue;
    if (++significant > 8) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  // The digits are a 32-bit pattern; negation wraps within 32 bits, so
  // -$80000000 stays the smallest number and -$FFFFFFFF is 1.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// One attempt of the reading rule: read the whole file, decode it and keep
// the text in the arena. Nothing is kept when the attempt fails.
std::string_view ReadAndDecode(const Env& env, const std::string& path,
                               bool strict_utf8, TextArena& arena) {
  std::unique_ptr<FileContents> contents = env.ReadFile(path);
  if (!strict_utf8) {
    std::optional<SingleByteCodePage> code_page = env.LegacyCodePage();
    if (code_page)
      return arena.Keep(DecodeSingleByte(*code_page, contents->bytes()));
    // The legacy code page is UTF-8 itself: only then is a byte-order mark
    // recognised.
  }
  // Checked where it lies and kept whole, to spare copying a large file.
  const std::string_view bytes = contents->bytes();
  const std::size_t bom = Utf8BomLength(bytes);
  CheckStrictUtf8(bytes.substr(bom));
  return arena.Keep(std::move(contents)).substr(bom);
}

}  // namespace

LineList LoadTextLines(const Env& env, const std::string& path,
                       TextArena& arena) {
  // A file that another program holds open for writing cannot be read at
  // that moment; it is tried twice the usual way, and a last time as UTF-8,
  // whose failure is the one the user sees.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return SplitLines(ReadAndDecode(env, path, /*strict_utf8=*/false, arena));
    } catch (const Error&) {
      // Dropped: the next attempt decides.
    }
  }
  return SplitLines(ReadAndDecode(env, path, /*strict_utf8=*/true, arena));
}

FieldwiseLines FieldwiseLines::Load(const Env& env, const std::string& path,
                                    TextArena& arena) {
  FieldwiseLines result;
  const std::optional<SingleByteCodePage> code_page = env.LegacyCodePage();
  std::optional<std::vector<std::string>> utf8 =
      code_page ? AsciiKeepingUtf8(*code_page) : std::nullopt;
  if (!utf8) {
    result.lines_ = LoadTextLines(env, path, arena);
    return result;
  }
  result.utf8_of_byte_ = std::move(*utf8);
  // The same attempts as LoadTextLines: twice as read, then a last time as
  // strict UTF-8, decoded whole.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      result.lines_ = SplitLines(arena.Keep(env.ReadFile(path)));
      return result;
    } catch (const Error&) {
      // Dropped: the next attempt decides.
    }
  }
  result.utf8_of_byte_.clear();
  result.lines_ =
      SplitLines(ReadAndDecode(env, path, /*strict_utf8=*/true, arena));
  return result;
}

std::string_view FieldwiseLines::Decode(std::string_view field,
                                        TextArena& arena) const {
  if (utf8_of_byte_.empty() ||
      std::none_of(field.begin(), field.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
      }))
    return field;
  std::string text;
  text.reserve(field.size() * 2);
  for (char c : field) text += utf8_of_byte_[static_cast<unsigned char>(c)];
  return arena.Keep(std::move(text));
}

LineList SplitLines(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // The next CR and LF are found with memchr, which scans far faster than a
  // byte loop (a county's export is counted six times faster so than by
  // std::count); each is searched again only once the walk has passed it.
  auto find = [end](const char* from, char c) {
    const void* hit =
        std::memchr(from, c, static_cast<std::size_t>(end - from));
    return hit != nullptr ? static_cast<const char*>(hit) : end;
  };
  std::size_t line_feeds = 0;
  for (const char* lf = find(p, '\n'); lf != end; lf = find(lf + 1, '\n'))
    ++line_feeds;
  LineList lines;
  lines.reserve(line_feeds + 1);
  const char* next_cr = find(p, '\r');
  const char* next_lf = find(p, '\n');
  while (p != end) {
    if (next_cr < p) next_cr = find(p, '\r');
    if (next_lf < p) next_lf = find(p, '\n');
    const char* stop = std::min(next_cr, next_lf);
    lines.emplace_back(p, static_cast<std::size_t>(stop - p));
    p = stop;
    if (p != end && *p == '\r') ++p;
    if (p != end && *p == '\n') ++p;
  }
  return lines;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  SplitFields(line, fields);
  return fields;
}

void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  SplitFieldsUpTo(line, static_cast<std::size_t>(-1), fields);
}

void SplitFieldsUpTo(std::string_view line, std::size_t count,
                     std::vector<std::string_view>& fields) {
  fields.clear();
  if (line.empty()) return;
  std::size_t start = 0;
  while (fields.size() < count) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string_view CleanField(std::string_view text) {
  std::string_view trimmed = Trim(text);
  if (trimmed.size() >= 2 && trimmed.front() == '\'' &&
      trimmed.back() == '\'') {
    trimmed = trimmed.substr(1, trimmed.size() - 2);
  }
  return trimmed;
}

int FindColumn(const std::vector<std::string_view>& header,
               std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string_view field = Trim(header[i]);
    if (field.size() != name.size()) continue;
    bool same = true;
    // Bytes of multi-byte sequences are never ASCII letters, so folding
    // bytewise leaves other letters (Ł against ł) distinct.
    for (std::size_t k = 0; k < field.size() && same; ++k) {
      same = AsciiUpper(field[k]) == AsciiUpper(name[k]);
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::int32_t> ParseIntegerText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text.remove_prefix(i);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  if (text.front() == '$' || text.front() == 'x' || text.front() == 'X') {
    return ParseHexDigits(text.substr(1), negative);
  }
  if (text.size() >= 2 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X')) {
    return ParseHexDigits(text.substr(2), negative);
  }
  return ParseDecimalDigits(text, negative);
}

}  // namespace ankieta
