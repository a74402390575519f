#ifndef ANKIETA_BASE_TEXT_HASH_H_
#define ANKIETA_BASE_TEXT_HASH_H_

// The hash of a text for the run's tables of keys and fields. The run hashes
// tens of millions of short texts (operats, registration numbers, fields of
// register lines), so the hash reads a text a word at a time and mixes the
// words by 64 x 64 -> 128-bit multiplication, several times faster on such
// texts than the standard library's byte-oriented one. Both halves of the
// result are well mixed: tables take slots from the low bits, parts and tags
// from the high ones.
//
// It follows wyhash (final version 4, by Wang Yi, released into the public
// domain: github.com/wangyi-fudan/wyhash): the three constants are the first
// three words of wyhash's default secret, short texts are read as wyhash
// reads them, and Mix is its multiply-and-fold step; the seeding and the
// last fold are simpler. Hashes live within one run, so nothing depends on
// their exact values.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ankieta {

namespace text_hash {

__extension__ using Wide = unsigned __int128;

inline std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^
         static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t Read64(const unsigned char* p) {
  std::uint64_t value;
  std::memcpy(&value, p, 8);
  return value;
}

inline std::uint64_t Read32(const unsigned char* p) {
  std::uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

// wyhash's secret: odd constants with about half their bits set.
constexpr std::uint64_t kSecret0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kSecret1 = 0xe7037ed1a0b428dbULL;
constexpr std::uint64_t kSecret2 = 0x8ebc6af09c88c6e3ULL;

}  // namespace text_hash

inline std::uint64_t HashText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint64_t seed =
      text_hash::kSecret0 ^
      text_hash::Mix(size ^ text_hash::kSecret1, text_hash::kSecret2);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (size <= 16) {
    if (size >= 4) {
      // Two overlapping pairs of 32-bit words cover 4 to 16 bytes.
      const std::size_t step = (size >> 3) << 2;
      a = (text_hash::Read32(p) << 32) | text_hash::Read32(p + step);
      b = (text_hash::Read32(p + size - 4) << 32) |
          text_hash::Read32(p + size - 4 - step);
    } else if (size > 0) {
      a = (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[size >> 1]} << 8) |
          p[size - 1];
    }
  } else {
    std::size_t left = size;
    while (left > 16) {
      seed = text_hash::Mix(text_hash::Read64(p) ^ text_hash::kSecret1,
                            text_hash::Read64(p + 8) ^ seed);
      p += 16;
      left -= 16;
    }
    // The last 16 bytes, overlapping what was read when fewer are left.
    a = text_hash::Read64(p + left - 16);
    b = text_hash::Read64(p + left - 8);
  }
  return text_hash::Mix(text_hash::kSecret1 ^ size,
                        text_hash::Mix(a ^ text_hash::kSecret1, b ^ seed));
}

// HashText as the hasher of a standard map keyed by text views; lookups
// may pass any text (std::equal_to<> compares).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return HashText(text);
  }
};

}  // namespace ankieta

#endif  // ANKIETA_BASE_TEXT_HASH_H_
