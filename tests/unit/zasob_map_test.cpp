#include "tables/zasob_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ankieta {
namespace {

void ExpectSame(const TZasobRec& expected, const TZasobRec& actual,
                const char* label) {
  EXPECT_EQ(expected.KERG, actual.KERG) << label;
  EXPECT_EQ(expected.OPERAT, actual.OPERAT) << label;
  EXPECT_EQ(expected.SourceLine, actual.SourceLine) << label;
  EXPECT_EQ(expected.DataPrzyjecia, actual.DataPrzyjecia) << label;
}

// A record whose number and operat are fields of its line is kept in a
// compact form, any other whole; either way it reads back as added.
TEST(ZasobRecordsTest, RecordsReadBackHoweverTheyAreKept) {
  const std::string line = "K.1\tGKN.1\t01.01.2024";
  const std::string_view in_line = line;
  TZasobRec compact;
  compact.KERG = in_line.substr(0, 3);
  compact.OPERAT = in_line.substr(4, 5);
  compact.SourceLine = line;
  compact.DataPrzyjecia = 7;
  const std::string elsewhere = "GKN.1";
  TZasobRec operat_elsewhere = compact;
  operat_elsewhere.OPERAT = elsewhere;
  TZasobRec no_line = compact;
  no_line.SourceLine = {};
  TZasobRec far_day = compact;
  far_day.DataPrzyjecia = 1e10;  // past what 32 bits hold
  TZasobRec negative_day = compact;
  negative_day.DataPrzyjecia = -693593;
  // A number too long for the compact form.
  const std::string long_line = std::string(70000, 'K') + "\tGKN.2\t01.01.2024";
  TZasobRec long_number;
  long_number.KERG = std::string_view(long_line).substr(0, 70000);
  long_number.OPERAT = std::string_view(long_line).substr(70001, 5);
  long_number.SourceLine = long_line;
  // An operat past the first 64 KiB of its line.
  const std::string far_line = "K.3\t" + std::string(70000, ' ') + "\tGKN.3";
  TZasobRec far_operat;
  far_operat.KERG = std::string_view(far_line).substr(0, 3);
  far_operat.OPERAT = std::string_view(far_line).substr(70005, 5);
  far_operat.SourceLine = far_line;
  const struct {
    const char* label;
    const TZasobRec& record;
  } cases[] = {
      {"compact", compact},
      {"operat outside the line", operat_elsewhere},
      {"no line", no_line},
      {"day past 32 bits", far_day},
      {"day before the year 1", negative_day},
      {"number longer than the compact form's", long_number},
      {"operat far into its line", far_operat},
      {"empty record", TZasobRec()},
  };
  auto expect_cases = [&](const ZasobRecords& records, const char* how) {
    ASSERT_EQ(std::size(cases), records.size()) << how;
    for (std::uint32_t n = 0; n < records.size(); ++n) {
      const std::string label = std::string(how) + ": " + cases[n].label;
      ExpectSame(cases[n].record, records.At(n), label.c_str());
      EXPECT_EQ(cases[n].record.KERG, records.KergOf(n)) << label;
      EXPECT_EQ(cases[n].record.OPERAT, records.OperatOf(n)) << label;
    }
  };
  ZasobRecords one_by_one;
  for (const auto& c : cases) one_by_one.Add(c.record);
  expect_cases(one_by_one, "added one by one");
  // A reader's blocks make records of their own, appended in order: a
  // block's whole records must still be found among the ones before.
  ZasobRecords in_blocks;
  constexpr std::size_t kBlock = 3;
  for (std::size_t from = 0; from < std::size(cases); from += kBlock) {
    ZasobRecords block;
    for (std::size_t i = from; i < std::min(from + kBlock, std::size(cases));
         ++i)
      block.Add(cases[i].record);
    in_blocks.Append(block);
  }
  expect_cases(in_blocks, "appended in blocks");
}

// Without a reserve the table grows many times; a later record under a key
// replaces the earlier one, and keys differing only in case or length stay
// apart. Each map reads its own key of the records.
TEST(ZasobMapTest, KeysFoundAgainAfterGrowingAndReplacing) {
  std::vector<std::string> numbers;
  for (int i = 0; i < 5000; ++i) numbers.push_back("K." + std::to_string(i));
  numbers.push_back("k.1");
  numbers.push_back("K.1 ");
  numbers.push_back("");
  const std::string operat = "GKN.shared";
  ZasobRecords records;
  ZasobMap by_numer(records, ZasobMap::Key::kKerg);
  ZasobMap by_operat(records, ZasobMap::Key::kOperat);
  auto add = [&](const std::string& number) {
    TZasobRec record;
    record.KERG = number;
    record.OPERAT = operat;
    const std::uint32_t n = records.Add(record);
    by_numer.Put(n);
    by_operat.Put(n);
    return n;
  };
  std::vector<std::uint32_t> latest;
  for (const std::string& number : numbers) latest.push_back(add(number));
  for (std::size_t i = 0; i < numbers.size(); i += 3)
    latest[i] = add(numbers[i]);
  EXPECT_EQ(numbers.size(), by_numer.size());
  for (std::size_t i = 0; i < numbers.size(); ++i)
    ASSERT_EQ(latest[i], by_numer.Find(numbers[i])) << numbers[i];
  // All records share one operat: the last one added is under it.
  EXPECT_EQ(1u, by_operat.size());
  EXPECT_EQ(records.size() - 1, by_operat.Find(operat));
  static const char* const missing[] = {"K.5000", "K.", "k.2", "K.1  ", " "};
  for (const char* key : missing)
    EXPECT_EQ(ZasobRecords::kNone, by_numer.Find(key)) << key;
  ZasobRecords none;
  EXPECT_EQ(ZasobRecords::kNone, ZasobMap(none, ZasobMap::Key::kKerg).Find(""));
}

// PutAll fills a county's map on many workers, a small range on the
// calling thread; the maps it fills, over keys already held and growing as
// they go, with keys repeated at every distance, must be those that Puts
// one by one fill; FindMany answers as Find does.
TEST(ZasobMapTest, PutAllFillsAsPutsOneByOne) {
  std::vector<std::string> numbers;
  for (int i = 0; i < 60000; ++i)
    numbers.push_back("K." + std::to_string(i % 700 == 0 ? i : i % 11000));
  ZasobRecords records;
  for (const std::string& number : numbers) {
    TZasobRec record;
    record.KERG = number;
    record.OPERAT = std::string_view(number).substr(0, 5);
    records.Add(record);
  }
  Workers workers(8);
  for (const ZasobMap::Key key :
       {ZasobMap::Key::kKerg, ZasobMap::Key::kOperat}) {
    ZasobMap one_by_one(records, key);
    ZasobMap all(records, key);
    for (std::uint32_t n = 0; n < records.size(); ++n) one_by_one.Put(n);
    // In ranges of every length from empty to longer than the look-ahead,
    // then in ranges of many blocks.
    std::uint32_t begin = 0;
    for (std::uint32_t length = 0; begin < 3000; ++length) {
      all.PutAll(workers, begin, begin + length % 20);
      begin += length % 20;
    }
    all.PutAll(workers, begin, 35000);
    all.PutAll(workers, 35000, static_cast<std::uint32_t>(records.size()));
    EXPECT_EQ(one_by_one.size(), all.size());
    std::vector<std::string_view> asked;
    for (const std::string& number : numbers) {
      asked.push_back(key == ZasobMap::Key::kKerg
                          ? std::string_view(number)
                          : std::string_view(number).substr(0, 5));
    }
    asked.push_back("K.11000");
    asked.push_back("");
    std::vector<std::uint32_t> found(asked.size());
    all.FindMany(asked, found);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      ASSERT_EQ(one_by_one.Find(asked[i]), all.Find(asked[i])) << asked[i];
      ASSERT_EQ(all.Find(asked[i]), found[i]) << asked[i];
    }
  }
}

// FindMany fetches the slots, the records and their lines ahead of its
// look-ups. Asked of an empty map, and of one with a record with a line and
// one without, for keys it holds and keys it lacks (each several times, so
// that every fetch meets each), it answers as Find does.
TEST(ZasobMapTest, FindManyFetchesChangeNothing) {
  static const char* const keys[] = {"K.1", "K.2", "K.3", "k.1", ""};
  std::vector<std::string_view> asked;
  for (int round = 0; round < 4; ++round)
    asked.insert(asked.end(), std::begin(keys), std::end(keys));
  std::vector<std::uint32_t> found(asked.size());
  ZasobRecords records;
  ZasobMap map(records, ZasobMap::Key::kKerg);
  map.FindMany(asked, found);
  for (std::size_t i = 0; i < asked.size(); ++i)
    EXPECT_EQ(ZasobRecords::kNone, found[i]) << asked[i];

  const std::string line = "K.1\tGKN.1\t01.01.2024";
  TZasobRec full;
  full.KERG = std::string_view(line).substr(0, 3);
  full.OPERAT = std::string_view(line).substr(4, 5);
  full.SourceLine = line;
  full.DataPrzyjecia = 7;
  TZasobRec bare;
  bare.KERG = "K.2";
  map.Put(records.Add(full));
  map.Put(records.Add(bare));
  map.FindMany(asked, found);
  const std::uint32_t expected[] = {0, 1, ZasobRecords::kNone,
                                    ZasobRecords::kNone, ZasobRecords::kNone};
  for (std::size_t i = 0; i < asked.size(); ++i)
    EXPECT_EQ(expected[i % std::size(keys)], found[i]) << asked[i];
  EXPECT_EQ("GKN.1", records.At(0).OPERAT);
}

}  // namespace
}  // namespace ankieta
