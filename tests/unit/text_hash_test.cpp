#include "base/text_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace ankieta {
namespace {

// The hash reads texts a word at a time, in overlapping pieces whose
// places depend on the length: every byte of every length must count, and
// the same text must hash alike wherever it lies.
TEST(TextHashTest, EveryByteOfEveryLengthCounts) {
  for (std::size_t size = 0; size <= 70; ++size) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; ++i)
      text[i] = static_cast<char>('A' + (i * 7) % 26);
    const std::uint64_t hash = HashText(text);
    const std::string elsewhere = "." + text;
    EXPECT_EQ(hash, HashText(std::string_view(elsewhere).substr(1))) << size;
    for (std::size_t i = 0; i < size; ++i) {
      std::string changed = text;
      changed[i] ^= 0x20;
      EXPECT_NE(hash, HashText(changed)) << size << " at " << i;
    }
    EXPECT_NE(hash, HashText(text + '\0')) << size;
  }
}

// Tables take slots from the low bits and tags from the high ones: over a
// county's worth of operats both halves stay apart.
TEST(TextHashTest, BothHalvesSpreadOperats) {
  std::unordered_set<std::uint32_t> low;
  std::unordered_set<std::uint32_t> high;
  constexpr int kCount = 100000;
  for (int i = 0; i < kCount; ++i) {
    const std::uint64_t hash =
        HashText("GKN.6640." + std::to_string(i) + ".2024");
    low.insert(static_cast<std::uint32_t>(hash));
    high.insert(static_cast<std::uint32_t>(hash >> 32));
  }
  EXPECT_GT(low.size(), kCount - 10u);
  EXPECT_GT(high.size(), kCount - 10u);
}

}  // namespace
}  // namespace ankieta
