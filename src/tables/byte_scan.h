#ifndef ANKIETA_TABLES_BYTE_SCAN_H_
#define ANKIETA_TABLES_BYTE_SCAN_H_

// Finding tabs and line breaks in the exports' text sixteen bytes at a
// time (SSE2, which every x86-64 processor has), else eight. A county's
// exports are three million lines of a dozen short fields; asking memchr
// for every field's end costs more in calls than in scanning (counting the
// fields of a county's survey rows: 12 calls a row against 15 words), so
// the short scans are done here, in the caller's loop. A byte that matches
// is found exactly (no carries cross from byte to byte).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ankieta {

namespace byte_scan {

#if defined(__SSE2__)
// The 16 bytes at p, wherever they lie.
inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// A bit for each of the 16 bytes of block equal to byte (pattern: byte in
// every byte), the first byte's lowest.
inline unsigned Marks16(__m128i block, __m128i pattern) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern)));
}
#endif

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// 0x80 in every byte of word equal to byte (pattern: byte in every byte).
inline std::uint64_t Matches(std::uint64_t word, std::uint64_t pattern) {
  const std::uint64_t x = word ^ pattern;
  return ~(((x & kLow7) + kLow7) | x) & kHigh;
}

inline std::uint64_t Load(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The offset in its word of the first byte marked in matches (not zero).
inline std::size_t FirstMarked(std::uint64_t matches) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(matches)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(matches)) / 8;
  }
}

// How many bytes matches marks.
inline std::size_t CountMarked(std::uint64_t matches) {
  // Summed by one multiplication (a population count instruction cannot be
  // assumed).
  return static_cast<std::size_t>(((matches >> 7) * kOnes) >> 56);
}

}  // namespace byte_scan

// The first byte equal to c in [p, end), or end.
inline const char* FindByte(const char* p, const char* end, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16) {
    const unsigned marks = byte_scan::Marks16(byte_scan::Load16(p), wanted);
    if (marks != 0) return p + std::countr_zero(marks);
  }
#endif
  const std::uint64_t pattern =
      byte_scan::kOnes * static_cast<unsigned char>(c);
  for (; end - p >= 8; p += 8) {
    const std::uint64_t matches =
        byte_scan::Matches(byte_scan::Load(p), pattern);
    if (matches != 0) return p + byte_scan::FirstMarked(matches);
  }
  while (p != end && *p != c) ++p;
  return p;
}

// The first CR or LF in [p, end), or end.
inline const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i block = byte_scan::Load16(p);
    const unsigned marks =
        byte_scan::Marks16(block, cr) | byte_scan::Marks16(block, lf);
    if (marks != 0) return p + std::countr_zero(marks);
  }
#endif
  constexpr std::uint64_t kCr = byte_scan::kOnes * '\r';
  constexpr std::uint64_t kLf = byte_scan::kOnes * '\n';
  for (; end - p >= 8; p += 8) {
    const std::uint64_t word = byte_scan::Load(p);
    const std::uint64_t matches =
        byte_scan::Matches(word, kCr) | byte_scan::Matches(word, kLf);
    if (matches != 0) return p + byte_scan::FirstMarked(matches);
  }
  while (p != end && *p != '\r' && *p != '\n') ++p;
  return p;
}

// How many bytes of text equal c.
inline std::size_t CountByte(std::string_view text, char c) {
  const std::uint64_t pattern =
      byte_scan::kOnes * static_cast<unsigned char>(c);
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t count = 0;
#if defined(__SSE2__)
  // Each byte's matches are counted in a byte of their own (a match
  // compares as -1, and is subtracted), summed before 255 blocks could
  // overflow it.
  const __m128i wanted = _mm_set1_epi8(c);
  while (end - p >= 16) {
    const std::size_t blocks =
        std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, 255);
    __m128i counts = _mm_setzero_si128();
    for (std::size_t b = 0; b < blocks; ++b, p += 16)
      counts =
          _mm_sub_epi8(counts, _mm_cmpeq_epi8(byte_scan::Load16(p), wanted));
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(
                 _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; end - p >= 8; p += 8)
    count +=
        byte_scan::CountMarked(byte_scan::Matches(byte_scan::Load(p), pattern));
  for (; p != end; ++p) count += *p == c ? 1 : 0;
  return count;
}

// Where the tab at or after from lies in text, or npos.
inline std::size_t FindTab(std::string_view text, std::size_t from) {
  const char* const end = text.data() + text.size();
  const char* tab = FindByte(text.data() + from, end, '\t');
  return tab == end ? std::string_view::npos
                    : static_cast<std::size_t>(tab - text.data());
}

}  // namespace ankieta

#endif  // ANKIETA_TABLES_BYTE_SCAN_H_
