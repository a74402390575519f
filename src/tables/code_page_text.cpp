#include "tables/code_page_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "tables/byte_scan.h"

namespace ankieta {

namespace {

constexpr char kNoMappingMessage[] =
    "No mapping for the Unicode character exists in the target multi-byte "
    "code page";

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

// The UTF-8 form of every byte of a code page, worked out once; decoding is
// then one table look-up and a short copy per byte.
struct EncodedByte {
  char bytes[4];
  std::size_t length;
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

// A code page's table with what decoding needs to know of it, worked out
// once.
struct ByteTable {
  explicit ByteTable(const SingleByteCodePage& code_page)
      : bytes(EncodeCodePage(code_page)), keeps_ascii(KeepsAscii(bytes)) {
    for (std::size_t b = 0xA0; b < 0x100; ++b)
      upper_two_bytes = upper_two_bytes && bytes[b].length == 2;
    for (const EncodedByte& e : bytes) longest = std::max(longest, e.length);
  }
  const EncodedByte& operator[](unsigned char byte) const {
    return bytes[byte];
  }

  EncodedCodePage bytes;
  bool keeps_ascii;
  bool upper_two_bytes = true;  // bytes A0-FF all take two bytes
  std::size_t longest = 1;      // the most bytes one byte becomes
};

std::size_t DecodedSize(const ByteTable& table, std::string_view bytes) {
  std::size_t total = 0;
  std::size_t i = 0;
  if (table.keeps_ascii) {
    // Plain ASCII, the bulk of every export, is counted eight bytes at a
    // time. So are the letters of a code page whose bytes A0-FF all decode
    // to two bytes (as Latin letters do): each adds one byte, so a block
    // grows by the number of its high bits, and only its bytes of 80-9F
    // (some letters, quotes, dashes, controls) are looked up.
    const bool upper_two_bytes = table.upper_two_bytes;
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

// Plain ASCII is copied in blocks: sixteen bytes with SSE2, else eight.
#if defined(__SSE2__)
constexpr std::size_t kPlainBlock = 16;
#else
constexpr std::size_t kPlainBlock = 8;
#endif

// Stores the block at read whole at write and returns how many of its bytes
// are plain before the first other one: those are copied (a Polish word has
// a letter or two beyond ASCII among plain ones). A block of bytes to come
// takes at least as many to write, so the store stays within what the text
// fills.
std::size_t StorePlainBlock(const char* read, char* write) {
#if defined(__SSE2__)
  const __m128i block = byte_scan::Load16(read);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(write), block);
  const auto others = static_cast<unsigned>(_mm_movemask_epi8(block));
  return others == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(others));
#else
  const std::uint64_t block = byte_scan::Load(read);
  std::memcpy(write, &block, 8);
  const std::uint64_t others = block & byte_scan::kHigh;
  return others == 0 ? 8 : byte_scan::FirstMarked(others);
#endif
}

// Writes the UTF-8 of bytes at write: plain ASCII, the bulk of every export,
// is copied a block at a time, and every other byte's form as a fixed
// four-byte block (three spare bytes at the end make room), much faster than
// a copy of varying length. Returns the end of what it wrote.
char* DecodeInto(const ByteTable& table, std::string_view bytes, char* write) {
  const char* read = bytes.data();
  const char* const end = read + bytes.size();
  while (read != end) {
    if (table.keeps_ascii &&
        static_cast<std::size_t>(end - read) >= kPlainBlock) {
      const std::size_t plain = StorePlainBlock(read, write);
      read += plain;
      write += plain;
      if (plain == kPlainBlock) continue;
    }
    const EncodedByte& e = table[static_cast<unsigned char>(*read++)];
    std::memcpy(write, e.bytes, 4);
    write += e.length;
  }
  return write;
}

// Appends the UTF-8 of bytes to out, measured first so that out grows once.
void AppendDecoded(const ByteTable& table, std::string_view bytes,
                   std::string& out) {
  const std::size_t start = out.size();
  const std::size_t total = DecodedSize(table, bytes);
  out.resize(start + total + 3);
  DecodeInto(table, bytes, out.data() + start);
  out.resize(start + total);
}

}  // namespace

std::size_t Utf8BomLength(std::string_view bytes) {
  return bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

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

std::string DecodeSingleByte(const SingleByteCodePage& code_page,
                             std::string_view bytes) {
  std::string out;
  AppendDecoded(ByteTable(code_page), bytes, out);
  return out;
}

// ---- TextDecoder -----------------------------------------------------------

const TextDecoder& Utf8Decoder() {
  static const TextDecoder utf8;
  return utf8;
}

struct TextDecoder::Table {
  ByteTable bytes;
};

TextDecoder::TextDecoder(const SingleByteCodePage& code_page)
    : table_(std::make_shared<Table>(Table{ByteTable(code_page)})) {}

bool TextDecoder::CanHoldRaw(const SingleByteCodePage& code_page) {
  const EncodedCodePage table = EncodeCodePage(code_page);
  if (!KeepsAscii(table)) return false;
  for (std::size_t b = 0x80; b < 0x100; ++b) {
    if (static_cast<unsigned char>(table[b].bytes[0]) < 0x80) return false;
    for (std::size_t other = 0x80; other < b; ++other)
      if (code_page[other] == code_page[b]) return false;
  }
  return true;
}

bool TextDecoder::Needs(std::string_view raw) const {
  if (!table_) return false;
  if (!table_->bytes.keeps_ascii) return true;
  for (char c : raw)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::string_view TextDecoder::Decode(std::string_view raw,
                                     std::string& scratch) const {
  if (!Needs(raw)) return raw;
  scratch.clear();
  ankieta::AppendDecoded(table_->bytes, raw, scratch);
  return scratch;
}

std::string_view TextDecoder::Decode(std::string_view raw,
                                     TextArena& arena) const {
  if (!Needs(raw)) return raw;
  return arena.Keep(ToUtf8(raw));
}

std::string TextDecoder::ToUtf8(std::string_view raw) const {
  std::string out;
  AppendDecoded(raw, out);
  return out;
}

std::size_t TextDecoder::MaxBytesPerByte() const {
  return table_ ? table_->bytes.longest : 1;
}

char* TextDecoder::DecodeInto(std::string_view raw, char* out) const {
  if (!table_) {
    if (!raw.empty()) std::memcpy(out, raw.data(), raw.size());
    return out + raw.size();
  }
  return ankieta::DecodeInto(table_->bytes, raw, out);
}

void TextDecoder::AppendDecoded(std::string_view raw, std::string& out) const {
  if (!table_) {
    out.append(raw);
    return;
  }
  ankieta::AppendDecoded(table_->bytes, raw, out);
}

std::string DecodeStrictUtf8(std::string_view bytes) {
  bytes.remove_prefix(Utf8BomLength(bytes));
  CheckStrictUtf8(bytes);
  return std::string(bytes);
}

}  // namespace ankieta
