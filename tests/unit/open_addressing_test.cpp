#include "base/open_addressing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ankieta {
namespace {

// Tables of any size, not only powers of two: every hash must land inside
// the table, the smallest and the largest included, and the homes must
// reach the whole table, its last slot too.
TEST(OpenAddressingTest, HomeSlotsFillTablesOfAnySize) {
  const std::uint64_t extremes[] = {0, 1, 0xFFFFFFFFu, 0x100000000u,
                                    ~std::uint64_t{0}};
  for (const std::size_t count :
       {std::size_t{16}, std::size_t{17}, std::size_t{1500001},
        std::size_t{1} << 32, (std::size_t{1} << 32) + 5}) {
    for (const std::uint64_t hash : extremes)
      EXPECT_LT(HomeSlot(hash, count), count) << count << " " << hash;
  }
  constexpr std::size_t kCount = 37;
  std::vector<bool> reached(kCount, false);
  for (std::uint64_t i = 0; i < 4096; ++i)
    reached[HomeSlot(i * 0x9E3779B97F4A7C15u, kCount)] = true;
  for (std::size_t slot = 0; slot < kCount; ++slot)
    EXPECT_TRUE(reached[slot]) << slot;
}

// A search that starts at the last slot goes on from the first.
TEST(OpenAddressingTest, ProbingWrapsAroundTheEnd) {
  std::vector<int> slots(17, 1);  // 0 = free
  slots[2] = 0;
  const std::uint64_t last = 0xFFFFFFFFu;  // home: the last slot
  ASSERT_EQ(HomeSlot(last, slots.size()), slots.size() - 1);
  EXPECT_EQ(
      ProbeSlot(
          slots, last, [](int s) { return s == 0; }, [](int) { return false; }),
      2u);
}

// The slot likely to hold a key: the first with its tag among the first
// four from its home (around the end too), none past a free slot or the
// fourth. Slots hold tags, 0 = free; the key's tag is 7; home: the last.
TEST(OpenAddressingTest, LikelySlotLooksAtTheFirstFew) {
  static const struct {
    const char* label;
    std::vector<int> slots;
    std::size_t likely;
  } cases[] = {
      {"at home", {1, 1, 1, 1, 7}, 4},
      {"fourth, after wrapping", {1, 1, 7, 1, 1}, 2},
      {"the first of two", {7, 1, 1, 1, 7}, 4},
      {"fifth: too far", {1, 1, 1, 7, 1}, kNoLikelySlot},
      {"behind a free slot", {1, 0, 7, 1, 1}, kNoLikelySlot},
      {"home free", {7, 7, 7, 7, 0}, kNoLikelySlot},
      {"empty table", {}, kNoLikelySlot},
  };
  const std::uint64_t last = 0xFFFFFFFFu;
  for (const auto& c : cases) {
    EXPECT_EQ(c.likely, LikelySlot(
                            c.slots, last, [](int s) { return s == 0; },
                            [](int s) { return s == 7; }))
        << c.label;
  }
}

// A table made for a count of keys takes all of them without growing.
TEST(OpenAddressingTest, ATableMadeForKeysHoldsThem) {
  for (const std::size_t keys : {0u, 1u, 12u, 13u, 1000u, 1000000u}) {
    const std::size_t count = SlotCountFor(keys);
    for (std::size_t held = 0; held < keys; ++held)
      ASSERT_FALSE(MustGrowFor(held, count)) << keys << " " << held;
  }
}

}  // namespace
}  // namespace ankieta
