#include "tables/code_page_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

std::optional<std::vector<std::string>> AsciiKeepingUtf8(
    const SingleByteCodePage& code_page) {
  const EncodedCodePage table = EncodeCodePage(code_page);
  if (!KeepsAscii(table)) return std::nullopt;
  for (std::size_t b = 0x80; b < 0x100; ++b)
    if (static_cast<unsigned char>(table[b].bytes[0]) < 0x80)
      return std::nullopt;
  std::vector<std::string> utf8;
  for (std::size_t b = 0; b < 0x100; ++b)
    utf8.emplace_back(table[b].bytes, table[b].length);
  return utf8;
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

}  // namespace ankieta
