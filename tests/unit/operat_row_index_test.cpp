#include "survey/operat_row_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ankieta {
namespace {

// Keys of every form the index keeps: short ones in its slots (up to 23
// bytes), longer ones where they lie; keys that differ only in case, in a
// trailing blank or at their last byte; the empty key; a NUL inside.
TEST(OperatRowIndexTest, KeysOfEveryFormAreFoundAgain) {
  static const std::string kLong300(300, 'x');
  static const std::string kLong300Other = std::string(299, 'x') + "y";
  static const struct {
    const char* label;
    std::string key;
  } cases[] = {
      {"short operat", "P.1201.2024.101"},
      {"case differs", "p.1201.2024.101"},
      {"trailing blank", "P.1201.2024.101 "},
      {"22 bytes", std::string(22, 'a')},
      {"23 bytes, the longest held in a slot", std::string(23, 'a')},
      {"24 bytes, the shortest kept where it lies", std::string(24, 'a')},
      {"24 bytes, last byte differs", std::string(23, 'a') + "b"},
      {"300 bytes", kLong300},
      {"300 bytes, last byte differs", kLong300Other},
      {"empty", ""},
      {"a NUL inside", std::string("P\0Q", 3)},
  };
  OperatRowIndex index(4);  // grows several times on the way
  for (std::size_t row = 0; row < std::size(cases); ++row)
    index.Put(cases[row].key, row * 10);
  for (std::size_t row = 0; row < std::size(cases); ++row) {
    const std::string& key = cases[row].key;
    EXPECT_EQ(std::optional<std::size_t>(row * 10), index.Find(key))
        << cases[row].label;
    EXPECT_TRUE(index.Contains(key)) << cases[row].label;
  }
  static const char* const strangers[] = {"P.1201.2024.10", "P.1201.2024.1011",
                                          " ", "\t", "aaaa"};
  for (const char* key : strangers) {
    EXPECT_FALSE(index.Find(key)) << key;
    EXPECT_FALSE(index.Contains(key)) << key;
  }
}

// A later Put under a key replaces the row; the texts given are kept by the
// index as views (a long key) or copies (a short one), and Find answers the
// same for an equal text elsewhere.
TEST(OperatRowIndexTest, LaterPutReplacesTheRow) {
  const std::string long_key(40, 'L');
  OperatRowIndex index(16);
  index.Put("K", 1);
  index.Put(long_key, 2);
  index.Put(std::string("K"), 3);
  index.Put(std::string(40, 'L'), 4);
  EXPECT_EQ(std::optional<std::size_t>(3), index.Find("K"));
  EXPECT_EQ(std::optional<std::size_t>(4), index.Find(std::string(40, 'L')));
}

// Many keys, far past the room asked for: every one found, none confused.
TEST(OperatRowIndexTest, ManyKeysAfterGrowing) {
  std::vector<std::string> keys;
  for (int i = 0; i < 50000; ++i)
    keys.push_back((i % 3 == 0 ? std::string(30, 'z') : "") + "GKN." +
                   std::to_string(i));
  OperatRowIndex index(10);
  for (std::size_t i = 0; i < keys.size(); ++i) index.Put(keys[i], i);
  for (std::size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(std::optional<std::size_t>(i), index.Find(keys[i])) << keys[i];
  EXPECT_FALSE(index.Find("GKN.50000"));
}

// The rows of a survey table by their trimmed operat: the later of two rows
// with one operat wins, a row too short to have the column is left out, and
// a blank operat is the empty key.
TEST(OperatRowIndexTest, IndexRowsByTheirTrimmedOperat) {
  std::vector<TKsiegaRow> rows(6);
  rows[0].Raw = "1\tP.1";
  rows[1].Raw = "2\t P.2 ";
  rows[2].Raw = "3\tP.1";
  rows[3].Raw = "4";
  rows[4].Raw = "5\t  ";
  rows[5].Raw = "6\tp.1\tx";
  const OperatRowIndex index = IndexRowsByOperat(rows, 1);
  static const struct {
    const char* key;
    std::optional<std::size_t> row;
  } cases[] = {
      {"P.1", 2}, {"P.2", 1}, {" P.2 ", std::nullopt},
      {"", 4},    {"p.1", 5}, {"4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.row, index.Find(c.key)) << c.key;
}

}  // namespace
}  // namespace ankieta
