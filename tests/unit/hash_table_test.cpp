#include "base/hash_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ankieta {
namespace {

// A table that keeps a copy of each key, its slots holding the copy's
// place.
struct TextSlots {
  using Ref = std::size_t;
  static constexpr int kKeyHops = 1;
  Ref Make(std::string_view key) {
    keys.emplace_back(key);
    return keys.size() - 1;
  }
  std::string_view KeyOf(const hash_table::Slot<Ref>& slot) const {
    return keys[slot.ref];
  }
  void FetchKey(const hash_table::Slot<Ref>& slot, int) const {
    PrefetchForRead(keys[slot.ref].data());
  }
  std::vector<std::string> keys;
};
using TextTable = HashTable<TextSlots>;

// Parts of any size, not only powers of two: every hash must land inside,
// the smallest and the largest included, and the homes must reach every
// slot, the last one too.
TEST(HashTableTest, HomeSlotsFillPartsOfAnySize) {
  const std::uint64_t extremes[] = {0, 1, 0xFFFFFFFFu, 0x100000000u,
                                    ~std::uint64_t{0}};
  for (const std::size_t count :
       {std::size_t{16}, std::size_t{17}, std::size_t{1500001},
        std::size_t{1} << 32, (std::size_t{1} << 32) + 5}) {
    for (const std::uint64_t hash : extremes) {
      EXPECT_LT(hash_table::HomeSlot(hash, count), count)
          << count << " " << hash;
    }
  }
  constexpr std::size_t kCount = 37;
  std::vector<bool> reached(kCount, false);
  for (std::uint64_t i = 0; i < 4096; ++i)
    reached[hash_table::HomeSlot(i * 0x9E3779B97F4A7C15u, kCount)] = true;
  for (std::size_t slot = 0; slot < kCount; ++slot)
    EXPECT_TRUE(reached[slot]) << slot;
}

// A part made for a count of keys takes all of them without growing.
TEST(HashTableTest, APartMadeForKeysHoldsThem) {
  for (const std::size_t keys : {0u, 1u, 12u, 13u, 1000u, 1000000u}) {
    const std::size_t count = hash_table::SlotCountFor(keys);
    for (std::size_t held = 0; held < keys; ++held)
      ASSERT_FALSE(hash_table::MustGrowFor(held, count)) << keys << " " << held;
  }
}

// Keys whose home is the last slot of the same part of 16 slots: the
// second and third are put in its first slots, and found there.
TEST(HashTableTest, ProbingWrapsAroundAPartsEnd) {
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < 3; ++i) {
    const std::string key = "K." + std::to_string(i);
    const std::uint64_t hash = HashText(key);
    if (hash >> 60 == 5 && hash_table::HomeSlot(hash, 16) == 15)
      keys.push_back(key);
  }
  TextTable table;
  for (std::uint32_t i = 0; i < keys.size(); ++i) table.Put(keys[i], i);
  for (std::uint32_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(i, table.Find(keys[i])) << keys[i];
  EXPECT_EQ(TextTable::kNone, table.Find("K.-1"));
}

// Keys for PutAll: item i's key, or none. Keys repeat at every distance,
// near and across the blocks of items and the parts, and some items have
// no key; the empty key and long ones are among them.
std::vector<std::optional<std::string>> ItemKeys(std::size_t count) {
  std::vector<std::optional<std::string>> keys(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 97 == 13) continue;  // no key
    const std::size_t k = i % 5 == 0 ? i / 5 : i % 7919;
    keys[i] = k % 1000 == 3 ? std::string(300 + k % 7, 'L') + std::to_string(k)
              : k == 42     ? std::string()
                            : "GKN." + std::to_string(k);
  }
  return keys;
}

// The table PutAll fills, on many workers or on the calling thread, over a
// table that holds keys already or none, with room reserved or growing:
// each key ends under the same value as Puts one by one in item order
// leave it, and FindMany answers as Find does.
TEST(HashTableTest, PutAllLeavesWhatPutsInOrderLeave) {
  constexpr std::size_t kItems = 70000;
  const std::vector<std::optional<std::string>> keys = ItemKeys(kItems);
  auto key_of = [&](std::size_t i) -> std::optional<std::string_view> {
    if (!keys[i]) return std::nullopt;
    return std::string_view(*keys[i]);
  };
  TextTable one_by_one;
  for (std::size_t i = 0; i < kItems; ++i)
    if (keys[i]) one_by_one.Put(*keys[i], static_cast<std::uint32_t>(i));

  const struct {
    const char* label;
    unsigned workers;
    std::size_t reserved;
    std::vector<std::size_t> ends;  // PutAll for each range up to these
  } cases[] = {
      {"one range, 8 workers", 8, 0, {kItems}},
      {"one range, room reserved", 8, kItems, {kItems}},
      {"one worker", 1, 0, {kItems}},
      {"small ranges, then large ones over them",
       8,
       0,
       {5, 17, 40000, 40001, 50000, kItems}},
  };
  for (const auto& c : cases) {
    Workers workers(c.workers);
    TextTable table;
    table.Reserve(workers, c.reserved);
    std::size_t begin = 0;
    for (const std::size_t end : c.ends) {
      table.PutAll(workers, begin, end, key_of);
      begin = end;
    }
    ASSERT_EQ(one_by_one.size(), table.size()) << c.label;
    std::vector<std::string_view> asked;
    for (const std::optional<std::string>& key : keys)
      if (key) asked.push_back(*key);
    for (const char* stranger : {"GKN.", "GKN.7919", "gkn.1", " "})
      asked.push_back(stranger);
    std::vector<std::uint32_t> found(asked.size());
    table.FindMany(asked, found);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      ASSERT_EQ(one_by_one.Find(asked[i]), table.Find(asked[i]))
          << c.label << ": " << asked[i];
      ASSERT_EQ(table.Find(asked[i]), found[i]) << c.label << ": " << asked[i];
    }
  }
}

// Keys that all fall in one part: PutAll's part grows far past its share
// of the room reserved, and of each key's two items the later one stays.
TEST(HashTableTest, PutAllIntoOnePartGrowsIt) {
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < 20000; ++i) {
    std::string key = "P." + std::to_string(i);
    if (HashText(key) >> 60 == 3) keys.push_back(std::move(key));
  }
  Workers workers(8);
  TextTable table;
  table.PutAll(workers, 0, 2 * keys.size(), [&](std::size_t i) {
    return std::optional<std::string_view>(keys[i % keys.size()]);
  });
  ASSERT_EQ(keys.size(), table.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(i + keys.size(), table.Find(keys[i])) << keys[i];
}

// FindMany looks keys up ahead of their turn; on lists of every length
// around its look-ahead, of an empty table too, it answers as Find does.
TEST(HashTableTest, FindManyAnswersAsFindDoes) {
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) texts.push_back("P." + std::to_string(i));
  TextTable table;
  for (std::uint32_t i = 0; i < texts.size(); i += 2) table.Put(texts[i], i);
  const TextTable empty;
  for (std::size_t count = 0; count <= texts.size(); ++count) {
    const std::vector<std::string_view> keys(texts.begin(),
                                             texts.begin() + count);
    for (const TextTable* t : {&std::as_const(table), &empty}) {
      std::vector<std::uint32_t> found(count, 7);
      t->FindMany(keys, found);
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(t->Find(keys[i]), found[i]) << count << " " << keys[i];
    }
  }
  EXPECT_EQ(TextTable::kNone, empty.Find(""));
}

}  // namespace
}  // namespace ankieta
