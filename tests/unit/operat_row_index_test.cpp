#include "survey/operat_row_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ankieta {
namespace {

// Keys of every form the index keeps: pointed to where they lie, with
// their size beside the hash (up to 254 bytes), or through the list of
// long keys (255 and longer); keys that differ only in case, in a trailing
// blank or at their last byte; the empty key; a NUL inside.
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
      {"254 bytes, the longest with its size in the slot",
       std::string(254, 'a')},
      {"255 bytes, the shortest long key", std::string(255, 'a')},
      {"256 bytes", std::string(256, 'a')},
      {"256 bytes, last byte differs", std::string(255, 'a') + "b"},
      {"300 bytes", kLong300},
      {"300 bytes, last byte differs", kLong300Other},
      {"empty", ""},
      {"a NUL inside", std::string("P\0Q", 3)},
  };
  Workers alone(1);
  OperatRowIndex index(alone, 4);  // grows several times on the way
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
  std::vector<std::string_view> asked;
  for (const auto& c : cases) asked.push_back(c.key);
  for (const char* key : strangers) asked.push_back(key);
  std::vector<std::uint32_t> found(asked.size());
  index.FindMany(asked, found);
  for (std::size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(i < std::size(cases) ? i * 10 : OperatRowIndex::kNoRow, found[i])
        << asked[i];
  }
}

// A later Put under a key replaces the row; the index keeps the first text
// put under a key, and Find answers the same for an equal text elsewhere.
TEST(OperatRowIndexTest, LaterPutReplacesTheRow) {
  const std::string short_key = "K";
  const std::string long_key(300, 'L');
  Workers alone(1);
  OperatRowIndex index(alone, 16);
  index.Put(short_key, 1);
  index.Put(long_key, 2);
  const std::string short_again = "K";
  const std::string long_again(300, 'L');
  index.Put(short_again, 3);
  index.Put(long_again, 4);
  EXPECT_EQ(std::optional<std::size_t>(3), index.Find(std::string("K")));
  EXPECT_EQ(std::optional<std::size_t>(4), index.Find(std::string(300, 'L')));
}

// Many keys, far past the room asked for: every one found, none confused.
TEST(OperatRowIndexTest, ManyKeysAfterGrowing) {
  std::vector<std::string> keys;
  for (int i = 0; i < 50000; ++i)
    keys.push_back((i % 3 == 0 ? std::string(30, 'z') : "") + "GKN." +
                   std::to_string(i));
  Workers alone(1);
  OperatRowIndex index(alone, 10);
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
  Workers workers(8);
  const OperatRowIndex index = IndexRowsByOperat(workers, rows, 1);
  static const struct {
    const char* key;
    std::optional<std::size_t> row;
  } cases[] = {
      {"P.1", 2}, {"P.2", 1}, {" P.2 ", std::nullopt},
      {"", 4},    {"p.1", 5}, {"4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.row, index.Find(c.key)) << c.key;
}

// A table of a county's size is indexed on many workers, each filling its
// parts of the index: every row is found under its operat, and of rows
// sharing one the last wins, whichever part its key falls in (the empty
// key and a long one among them); rows appended later are put one by one
// over them.
TEST(OperatRowIndexTest, IndexRowsOnManyWorkers) {
  constexpr std::size_t kRows = 60000;  // many blocks of rows
  constexpr std::size_t kKeys = 40000;
  const std::string long_key(300, 'L');
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::size_t k = i % kKeys;
    const std::string operat = k == 7    ? " "
                               : k == 11 ? long_key
                                         : "GKN." + std::to_string(k);
    lines.push_back(std::to_string(i) + "\t" + operat);
  }
  std::vector<TKsiegaRow> rows(kRows);
  for (std::size_t i = 0; i < kRows; ++i) rows[i].Raw = lines[i];
  Workers workers(8);
  OperatRowIndex index = IndexRowsByOperat(workers, rows, 1);
  auto key_of = [&](std::size_t k) {
    return k == 7    ? std::string()
           : k == 11 ? long_key
                     : "GKN." + std::to_string(k);
  };
  for (std::size_t k = 0; k < kKeys; ++k) {
    const std::size_t last = k < kRows - kKeys ? k + kKeys : k;
    ASSERT_EQ(std::optional<std::size_t>(last), index.Find(key_of(k))) << k;
  }
  EXPECT_FALSE(index.Find("GKN.40000"));
  EXPECT_TRUE(index.Contains("GKN.1"));
  EXPECT_TRUE(index.Contains(""));
  EXPECT_TRUE(index.Contains(long_key));
  EXPECT_FALSE(index.Contains("GKN."));
  const std::string appended[] = {"GKN.1", "GKN.40000", std::string(400, 'M')};
  for (std::size_t i = 0; i < std::size(appended); ++i)
    index.Put(appended[i], kRows + i);
  for (std::size_t i = 0; i < std::size(appended); ++i) {
    EXPECT_EQ(std::optional<std::size_t>(kRows + i), index.Find(appended[i]))
        << appended[i];
    EXPECT_TRUE(index.Contains(appended[i])) << appended[i];
  }
}

}  // namespace
}  // namespace ankieta
