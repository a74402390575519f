#include "tables/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

namespace ankieta {
namespace {

// Every byte found where a byte loop finds it, in texts of every length
// around a word's and a block's, and a few past 255 blocks (where the
// block count's bytes are summed), with the neighbours that could fool a
// word- or block-at-a-time test: the bytes just below and above the one
// sought, zero, 0x80 and 0xFF, and runs of the byte itself.
TEST(ByteScanTest, FindsWhatAByteLoopFinds) {
  const std::string alphabet =
      std::string("\t\x08\x0A\x0D\x0B\x0C\x00\x80\xFF\x09\x89 a", 13);
  std::mt19937 random(5);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length =
        round % 1000 == 0 ? 4000 + random() % 200 : random() % 70;
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += alphabet[random() % alphabet.size()];
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (char c : {'\t', '\n', '\r', '\x08', '\0', '\xFF'}) {
      ASSERT_EQ(std::find(begin, end, c), FindByte(begin, end, c))
          << ::testing::PrintToString(text) << " for " << int(c);
      ASSERT_EQ(static_cast<std::size_t>(std::count(begin, end, c)),
                CountByte(text, c))
          << ::testing::PrintToString(text) << " for " << int(c);
    }
    const char* line_break =
        std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
    ASSERT_EQ(line_break, FindLineBreak(begin, end))
        << ::testing::PrintToString(text);
    const std::size_t from = text.empty() ? 0 : random() % text.size();
    const std::size_t tab = std::string_view(text).find('\t', from);
    ASSERT_EQ(tab, FindTab(text, from)) << ::testing::PrintToString(text);
  }
}

// A byte on every place of a long text: each counter byte of a block count
// takes a match at every block, 255 of them before they are summed.
TEST(ByteScanTest, CountsLongRunsOfTheByte) {
  for (std::size_t length : {4079u, 4080u, 4081u, 10000u}) {
    const std::string text(length, '\n');
    EXPECT_EQ(length, CountByte(text, '\n')) << length;
    EXPECT_EQ(0u, CountByte(text, '\t')) << length;
  }
}

}  // namespace
}  // namespace ankieta
