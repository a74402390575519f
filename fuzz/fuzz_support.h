#ifndef ANKIETA_FUZZ_FUZZ_SUPPORT_H_
#define ANKIETA_FUZZ_FUZZ_SUPPORT_H_

// Shared pieces of the fuzz targets: a failed check that libFuzzer records as
// a crash, the tests' in-memory environment, and small oracles written
// independently of the code under test (line splitting on raw bytes, UTF-8
// encoding).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory_env.h"
#include "platform/platform.h"

namespace ankieta::fuzz {

// A broken invariant: print it and abort, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail: %.*s\n", static_cast<int>(detail.size()),
                 detail.data());
  }
  std::abort();
}

#define FUZZ_CHECK(condition, detail)                            \
  do {                                                           \
    if (!(condition)) ::ankieta::fuzz::Fail(#condition, detail); \
  } while (false)

// The tests' in-memory Env: files served from memory, writes and console
// lines kept, today fixed.
using MemoryEnv = testing::MemoryEnv;

// The lines of raw bytes by the export format's rule (CR LF, LF or CR; LF CR
// is two breaks; a break at the end adds no line), written apart from the
// code under test.
inline std::vector<std::string_view> RawLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t stop = pos;
    while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n') {
      ++stop;
    }
    lines.push_back(text.substr(pos, stop - pos));
    pos = stop;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

// Whether a raw line of a single-byte export is blank: in every single-byte
// code page the bytes 00..20 are the characters U+0000..U+0020 and no other
// byte decodes into that range.
inline bool RawBlank(std::string_view line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) > 0x20) return false;
  }
  return true;
}

// Non-blank data lines (line 2 onwards) of raw bytes.
inline std::size_t RawDataRows(std::string_view text) {
  std::vector<std::string_view> lines = RawLines(text);
  std::size_t rows = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!RawBlank(lines[i])) ++rows;
  }
  return rows;
}

inline void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes a single-byte text by its table, one byte at a time.
inline std::string DecodeByTable(const SingleByteCodePage& table,
                                 std::string_view bytes) {
  std::string out;
  for (char b : bytes) AppendUtf8(table[static_cast<unsigned char>(b)], out);
  return out;
}

// Strict UTF-8 well-formedness (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut sequence), decoded the slow, plain way.
inline bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra;
    char32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace ankieta::fuzz

#endif  // ANKIETA_FUZZ_FUZZ_SUPPORT_H_
