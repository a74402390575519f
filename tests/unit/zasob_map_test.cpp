#include "tables/zasob_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ankieta {
namespace {

TEST(ZasobMapTest, ManyKeysFoundAgainAfterGrowingAndReplacing) {
  // Without a reserve the table grows many times; a later insert under a
  // key replaces the record in its first place, and keys differing only in
  // case or length stay apart.
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("K." + std::to_string(i));
  keys.push_back("k.1");
  keys.push_back("K.1 ");
  keys.push_back("");
  ZasobMap map;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    TZasobRec record;
    record.KERG = keys[i];
    record.DataPrzyjecia = static_cast<double>(i);
    map.insert_or_assign(keys[i], record);
  }
  for (std::size_t i = 0; i < keys.size(); i += 3) {
    TZasobRec record;
    record.KERG = keys[i];
    record.DataPrzyjecia = -static_cast<double>(i);
    map.insert_or_assign(keys[i], record);
  }
  ASSERT_EQ(keys.size(), map.size());
  for (std::size_t position = 0; position < keys.size(); ++position) {
    const std::string& key = keys[position];
    ASSERT_EQ(position, map.FindPosition(key)) << key;
    const TZasobRec record = map.RecordAt(position);
    EXPECT_EQ(key, record.KERG);
    const double day = static_cast<double>(position);
    EXPECT_EQ(position % 3 == 0 ? -day : day, record.DataPrzyjecia) << key;
  }
  static const char* const missing[] = {"K.5000", "K.", "k.2", "K.1  ", " "};
  for (const char* key : missing)
    EXPECT_EQ(ZasobMap::npos, map.FindPosition(key)) << key;
  EXPECT_EQ(ZasobMap::npos, ZasobMap().FindPosition(""));
}

// A record whose number and operat are fields of its line is kept in a
// compact form, any other whole; either way it reads back as stored, under
// the key it was stored under.
TEST(ZasobMapTest, RecordsReadBackHoweverTheyAreKept) {
  const std::string line = "K.1\tGKN.1\t01.01.2024";
  const std::string elsewhere = "GKN.1";
  const std::string_view in_line = line;
  TZasobRec compact;
  compact.KERG = in_line.substr(0, 3);
  compact.OPERAT = in_line.substr(4, 5);
  compact.SourceLine = line;
  compact.DataPrzyjecia = 7;
  TZasobRec operat_elsewhere = compact;
  operat_elsewhere.OPERAT = elsewhere;
  TZasobRec empty_line = compact;
  empty_line.SourceLine = {};
  // A number too long for the compact form's field sizes.
  const std::string long_line = std::string(70000, 'K') + "\tGKN.2\t01.01.2024";
  TZasobRec long_number;
  long_number.KERG = std::string_view(long_line).substr(0, 70000);
  long_number.OPERAT = std::string_view(long_line).substr(70001, 5);
  long_number.SourceLine = long_line;
  long_number.DataPrzyjecia = 8;
  static const std::string other_key = "K.1";
  const struct {
    const char* label;
    const TZasobRec& record;
    std::string_view key;
  } cases[] = {
      {"compact, by number", compact, compact.KERG},
      {"compact, by operat", compact, compact.OPERAT},
      {"key not one of the record's texts", compact, other_key},
      {"operat outside the line", operat_elsewhere, operat_elsewhere.OPERAT},
      {"no line", empty_line, empty_line.KERG},
      {"number longer than the compact form's", long_number, long_number.KERG},
      {"empty record", TZasobRec(), ""},
  };
  auto expect_same = [](const TZasobRec& expected, const TZasobRec& actual,
                        const char* label) {
    EXPECT_EQ(expected.KERG, actual.KERG) << label;
    EXPECT_EQ(expected.OPERAT, actual.OPERAT) << label;
    EXPECT_EQ(expected.SourceLine, actual.SourceLine) << label;
    EXPECT_EQ(expected.DataPrzyjecia, actual.DataPrzyjecia) << label;
  };
  for (const auto& c : cases) {
    ZasobMap map;
    map.insert_or_assign("before", TZasobRec());
    const std::size_t position = map.insert_or_assign(c.key, c.record, 41);
    EXPECT_EQ(position, map.FindPosition(c.key)) << c.label;
    EXPECT_EQ(1u, position) << c.label;
    expect_same(c.record, map.RecordAt(position), c.label);
    EXPECT_EQ(41u, map.LineNumberAt(position)) << c.label;
    EXPECT_EQ(ZasobMap::kNoLineNumber, map.LineNumberAt(0)) << c.label;
    // Replaced under the same key by each of the other forms, in place,
    // with the new record's line number.
    std::uint32_t number = 42;
    for (const auto& other : cases) {
      if (other.key != c.key) continue;
      EXPECT_EQ(position,
                map.insert_or_assign(other.key, other.record, number));
      expect_same(other.record, map.RecordAt(map.FindPosition(c.key)),
                  other.label);
      EXPECT_EQ(number++, map.LineNumberAt(position)) << other.label;
      EXPECT_EQ(2u, map.size()) << other.label;
    }
  }
}

TEST(ZasobMapTest, PrefetchesChangeNothing) {
  // Asked of an empty map, and of a full one for keys it holds (records with
  // and without texts) and keys it lacks, the fetches leave every look-up as
  // it was.
  static const char* const asked[] = {"K.1", "K.2", "K.3", "k.1", ""};
  ZasobMap empty;
  for (const char* key : asked) {
    empty.Prefetch(key);
    empty.PrefetchEntry(key);
    empty.PrefetchTexts(key);
  }
  EXPECT_EQ(0u, empty.size());
  EXPECT_EQ(ZasobMap::npos, empty.FindPosition("K.1"));

  const std::string line = "K.1\tGKN.1\t01.01.2024";
  ZasobMap map;
  TZasobRec full;
  full.KERG = std::string_view(line).substr(0, 3);
  full.OPERAT = std::string_view(line).substr(4, 5);
  full.SourceLine = line;
  full.DataPrzyjecia = 7;
  map.insert_or_assign("K.1", full);
  map.insert_or_assign("K.2", TZasobRec());
  for (const char* key : asked) {
    map.Prefetch(key);
    map.PrefetchEntry(key);
    map.PrefetchTexts(key);
  }
  ASSERT_EQ(2u, map.size());
  ASSERT_EQ(0u, map.FindPosition("K.1"));
  EXPECT_EQ("GKN.1", map.RecordAt(0).OPERAT);
  EXPECT_EQ(7, map.RecordAt(0).DataPrzyjecia);
  ASSERT_EQ(1u, map.FindPosition("K.2"));
  EXPECT_TRUE(map.RecordAt(1).OPERAT.empty());
  for (const char* key : {"K.3", "k.1", ""})
    EXPECT_EQ(ZasobMap::npos, map.FindPosition(key)) << key;
}

}  // namespace
}  // namespace ankieta
