#include "tables/tab_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace ankieta {

namespace {

constexpr char kNoMappingMessage[] =
    "No mapping for the Unicode character exists in the target multi-byte "
    "code page";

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

// Appends the UTF-8 form of a code point known to be valid.
void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The length of a leading UTF-8 byte-order mark: 3 or 0.
std::size_t Utf8BomLength(std::string_view bytes) {
  return bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// Raises the "No mapping" error unless bytes are well-formed UTF-8: no
// overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
void CheckStrictUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Plain ASCII, the bulk of every export, is passed eight bytes at a time.
    if (n - i >= 8) {
      std::uint64_t block;
      std::memcpy(&block, p + i, 8);
      if ((block & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t code;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      minimum = 0x10000;
    } else {
      throw Error(kNoMappingMessage);
    }
    if (n - i < length) throw Error(kNoMappingMessage);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = p[i + k];
      if ((next & 0xC0) != 0x80) throw Error(kNoMappingMessage);
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      throw Error(kNoMappingMessage);
    }
    i += length;
  }
}

// The UTF-8 form of every byte of a code page, worked out once; decoding is
// then one table look-up and a short copy per byte.
struct EncodedByte {
  char bytes[4];
  std::size_t length;
  char ending[4];  // the bytes again, at the end of the four
};
using EncodedCodePage = std::array<EncodedByte, 256>;

EncodedCodePage EncodeCodePage(const SingleByteCodePage& code_page) {
  EncodedCodePage table{};
  for (std::size_t i = 0; i < 256; ++i) {
    std::string one;
    char32_t code = code_page[i];
    // An entry that is no character at all cannot come from a real code
    // page; it becomes the replacement character rather than broken UTF-8.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    AppendUtf8(code, one);
    std::memcpy(table[i].bytes, one.data(), one.size());
    table[i].length = one.size();
    std::memcpy(table[i].ending + 4 - one.size(), one.data(), one.size());
  }
  return table;
}

// Whether the code page leaves ASCII as it is, as every real one does.
bool KeepsAscii(const EncodedCodePage& table) {
  for (std::size_t i = 0; i < 0x80; ++i) {
    if (table[i].length != 1 || table[i].bytes[0] != static_cast<char>(i))
      return false;
  }
  return true;
}

std::size_t DecodedSize(const EncodedCodePage& table, std::string_view bytes) {
  std::size_t total = 0;
  std::size_t i = 0;
  if (KeepsAscii(table)) {
    // Plain ASCII, the bulk of every export, is counted eight bytes at a
    // time. So are the letters of a code page whose bytes A0-FF all decode
    // to two bytes (as Latin letters do): each adds one byte, so a block
    // grows by the number of its high bits, and only its bytes of 80-9F
    // (some letters, quotes, dashes, controls) are looked up.
    bool upper_two_bytes = true;
    for (std::size_t b = 0xA0; b < 0x100; ++b)
      upper_two_bytes = upper_two_bytes && table[b].length == 2;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
    for (; i + 8 <= bytes.size(); i += 8) {
      std::uint64_t block;
      std::memcpy(&block, bytes.data() + i, 8);
      const std::uint64_t high = block & kHigh;
      if (high == 0) {
        total += 8;
        continue;
      }
      if (upper_two_bytes) {
        // The number of high bits, summed by one multiplication (a
        // population count instruction cannot be assumed).
        total += 8 + static_cast<std::size_t>(
                         ((high >> 7) * 0x0101010101010101ULL) >> 56);
        // A byte of 80-9F has 100 in its top three bits: such bytes become
        // zero bytes of x, and 80 marks exactly those in zero.
        const std::uint64_t x = (block & 0xE0E0E0E0E0E0E0E0ULL) ^ kHigh;
        for (std::uint64_t zero = ~(((x & kLow) + kLow) | x) & kHigh; zero != 0;
             zero &= zero - 1) {
          const std::size_t bit_byte =
              static_cast<std::size_t>(std::countr_zero(zero)) / 8;
          const std::size_t k = std::endian::native == std::endian::little
                                    ? bit_byte
                                    : 7 - bit_byte;
          // Counted as two bytes above; unsigned arithmetic keeps the sum
          // exact for any width.
          total += table[static_cast<unsigned char>(bytes[i + k])].length;
          total -= 2;
        }
        continue;
      }
      for (std::size_t k = 0; k < 8; ++k)
        total += table[static_cast<unsigned char>(bytes[i + k])].length;
    }
  }
  for (; i < bytes.size(); ++i)
    total += table[static_cast<unsigned char>(bytes[i])].length;
  return total;
}

// One attempt of the reading rule: read the whole file, decode it and keep
// the text in the arena. Nothing is kept when the attempt fails.
std::string_view ReadAndDecode(const Env& env, const std::string& path,
                               bool strict_utf8, TextArena& arena) {
  std::string bytes = env.ReadFile(path);
  if (!strict_utf8) {
    std::optional<SingleByteCodePage> code_page = env.LegacyCodePage();
    if (code_page) {
      DecodeSingleByteInPlace(*code_page, bytes);
      return arena.Keep(std::move(bytes));
    }
    // The legacy code page is UTF-8 itself: only then is a byte-order mark
    // recognised.
  }
  // Checked in place and kept whole, to spare copying a large file.
  const std::size_t bom = Utf8BomLength(bytes);
  CheckStrictUtf8(std::string_view(bytes).substr(bom));
  return arena.Keep(std::move(bytes)).substr(bom);
}

}  // namespace

std::string_view TextArena::Keep(std::string text) {
  texts_.push_back(std::move(text));
  return texts_.back();
}

std::uint64_t* TextArena::KeepWords(std::size_t count) {
  if (count > free_count_) {
    // Blocks of half a megabyte; a larger request gets a block of its own.
    constexpr std::size_t kBlockWords = std::size_t{1} << 16;
    const std::size_t size = std::max(count, kBlockWords);
    blocks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(size));
    free_words_ = blocks_.back().get();
    free_count_ = size;
  }
  std::uint64_t* words = free_words_;
  free_words_ += count;
  free_count_ -= count;
  return words;
}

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
  bool apart = code_page.has_value();
  if (apart) {
    const EncodedCodePage table = EncodeCodePage(*code_page);
    apart = KeepsAscii(table);
    for (std::size_t b = 0x80; apart && b < 0x100; ++b)
      apart = static_cast<unsigned char>(table[b].bytes[0]) >= 0x80;
    for (std::size_t b = 0; apart && b < 0x100; ++b)
      result.utf8_of_byte_.emplace_back(table[b].bytes, table[b].length);
  }
  if (!apart) {
    result.utf8_of_byte_.clear();
    result.lines_ = LoadTextLines(env, path, arena);
    return result;
  }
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

std::string DecodeSingleByte(const SingleByteCodePage& code_page,
                             std::string_view bytes) {
  const EncodedCodePage table = EncodeCodePage(code_page);
  const std::size_t total = DecodedSize(table, bytes);
  // Three spare bytes let every character be copied as a fixed four-byte
  // block, which is much faster than a copy of varying length.
  std::string out(total + 3, '\0');
  char* write = out.data();
  for (char c : bytes) {
    const EncodedByte& e = table[static_cast<unsigned char>(c)];
    std::memcpy(write, e.bytes, 4);
    write += e.length;
  }
  out.resize(total);
  return out;
}

void DecodeSingleByteInPlace(const SingleByteCodePage& code_page,
                             std::string& text) {
  const EncodedCodePage table = EncodeCodePage(code_page);
  const std::size_t raw = text.size();
  const std::size_t total = DecodedSize(table, text);
  if (total > text.capacity()) {
    text = DecodeSingleByte(code_page, text);
    return;
  }
  // Within the room the text already has, no second buffer of a county's
  // size is touched. Walking from the end, the writer stays at or behind
  // the reader's end by what the unread bytes will grow by, so no byte is
  // overwritten before it is read.
  text.resize(total);
  char* const data = text.data();
  // Plain ASCII, the bulk of every export, moves eight bytes at a time where
  // the code page leaves it as it is.
  const bool ascii_unchanged = KeepsAscii(table);
  // A block with letters of the code page still moves the ASCII after its
  // last such letter in one step, so that each letter costs one round of
  // the loop. (Byte order decides which end of the word is the block's.)
  constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  std::size_t write = total;
  for (std::size_t read = raw; read > 0;) {
    if (ascii_unchanged && read >= 8) {
      std::uint64_t block;
      std::memcpy(&block, data + read - 8, 8);
      const std::uint64_t high = block & 0x8080808080808080ULL;
      if (high == 0) {
        read -= 8;
        write -= 8;
        std::memcpy(data + write, &block, 8);
        continue;
      }
      if constexpr (kLittleEndian) {
        const std::size_t last =
            static_cast<std::size_t>(63 - std::countl_zero(high)) / 8;
        const std::size_t tail = 7 - last;
        if (write - read >= 8) {
          // Stored whole, so that its tail lands in place; the bytes before
          // the tail fall where decoded text is yet to be written, past
          // everything still unread.
          std::memcpy(data + write - 8, &block, 8);
        } else {
          std::memmove(data + write - tail, data + read - tail, tail);
        }
        read -= tail;
        write -= tail;
      }
    }
    const EncodedByte& e = table[static_cast<unsigned char>(data[--read])];
    if (write - read >= 4) {
      // The same for the letter's bytes, at the end of four.
      std::memcpy(data + write - 4, e.ending, 4);
      write -= e.length;
    } else {
      write -= e.length;
      for (std::size_t k = e.length; k > 0; --k)
        data[write + k - 1] = e.bytes[k - 1];
    }
  }
}

std::string DecodeStrictUtf8(std::string_view bytes) {
  bytes.remove_prefix(Utf8BomLength(bytes));
  CheckStrictUtf8(bytes);
  return std::string(bytes);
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
