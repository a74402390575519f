// The integer text rule against a plain re-reading of it: an optional sign,
// then decimal digits within 32 bits, or one of the prefixes $ x X 0x 0X and
// at most eight significant hexadecimal digits read as a 32-bit pattern.
// Leading spaces are skipped; nothing else is allowed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "tables/tab_text.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::int32_t> Expected(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < s.size() && s[i] == '0' &&
             (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  const std::string_view digits = s.substr(i);
  if (digits.empty()) return std::nullopt;
  if (hex) {
    std::uint64_t value = 0;
    int significant = 0;
    for (char c : digits) {
      const int v = HexValue(c);
      if (v < 0) return std::nullopt;
      if (significant > 0 || v > 0) ++significant;
      value = value * 16 + static_cast<std::uint64_t>(v);
      if (significant > 8) return std::nullopt;
    }
    std::uint32_t pattern = static_cast<std::uint32_t>(value);
    if (negative) pattern = ~pattern + 1u;
    return static_cast<std::int32_t>(pattern);
  }
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 10'000'000'000LL) value = 10'000'000'000LL;  // out of range
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> got = ankieta::ParseIntegerText(text);
  const std::optional<std::int32_t> want = Expected(text);
  FUZZ_CHECK(got.has_value() == want.has_value(), text);
  if (got) {
    FUZZ_CHECK(*got == *want, text + " gave " + std::to_string(*got) +
                                  ", expected " + std::to_string(*want));
  }
  return 0;
}
