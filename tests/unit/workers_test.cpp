#include "base/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ankieta {
namespace {

// Every item is handed out exactly once, whatever the counts: more workers
// than cores, blocks that do not divide the items, fewer items than a block.
TEST(WorkersTest, EveryItemOnce) {
  const struct {
    unsigned workers;
    std::size_t count;
    std::size_t block;
  } cases[] = {{1, 1000, 7},      {8, 0, 16},      {8, 1, 16}, {8, 15, 16},
               {8, 100000, 1000}, {16, 99991, 13}, {3, 64, 64}};
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.workers) + " workers, " +
                              std::to_string(c.count) + " items by " +
                              std::to_string(c.block);
    Workers workers(c.workers);
    std::vector<std::atomic<int>> seen(c.count);
    workers.ForEachBlock(c.count, c.block, [&](Block block) {
      EXPECT_LE(block.size(), c.block) << label;
      for (std::size_t i = block.begin; i < block.end; ++i) ++seen[i];
    });
    for (std::size_t i = 0; i < c.count; ++i)
      ASSERT_EQ(seen[i].load(), 1) << label << ", item " << i;
  }
}

// A step of one block stays on the calling thread: a small table is not
// worth a thread's wake-up.
TEST(WorkersTest, OneBlockStaysOnTheCallingThread) {
  Workers workers(8);
  const std::thread::id caller = std::this_thread::get_id();
  workers.ForEachBlock(
      100, 100, [&](Block) { EXPECT_EQ(std::this_thread::get_id(), caller); });
}

// Each worker's state gets only its own blocks; merged, the states hold
// every item once.
TEST(WorkersTest, StatesTogetherHoldEveryItem) {
  Workers workers(8);
  constexpr std::size_t kCount = 200000;
  std::vector<std::vector<std::size_t>> states =
      workers.ForEachBlockWith<std::vector<std::size_t>>(
          kCount, 4096, [] { return std::vector<std::size_t>(); },
          [](std::vector<std::size_t>& mine, Block block) {
            for (std::size_t i = block.begin; i < block.end; ++i)
              mine.push_back(i);
          });
  EXPECT_LE(states.size(), 8u);
  std::vector<char> seen(kCount, 0);
  for (const std::vector<std::size_t>& state : states)
    for (std::size_t i : state) ++seen[i];
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], 1) << i;
}

// A step started inside a block runs there, instead of waiting for
// workers that are all busy with the outer step.
TEST(WorkersTest, StepInsideABlockRunsInPlace) {
  Workers workers(4);
  std::atomic<std::size_t> total = 0;
  workers.ForEachBlock(64, 1, [&](Block) {
    const std::thread::id here = std::this_thread::get_id();
    workers.ForEachBlock(1000, 10, [&](Block inner) {
      EXPECT_EQ(std::this_thread::get_id(), here);
      total += inner.size();
    });
  });
  EXPECT_EQ(total.load(), 64u * 1000u);
}

// Of several failing blocks, the earliest one's failure is raised, as a
// walk in item order would meet it; the workers serve the next step.
TEST(WorkersTest, EarliestFailureIsRaised) {
  for (unsigned count : {1u, 2u, 8u}) {
    Workers workers(count);
    for (int round = 0; round < 20; ++round) {
      try {
        workers.ForEachBlock(10000, 10, [&](Block block) {
          if (block.begin % 1000 == 500)
            throw std::runtime_error(std::to_string(block.begin));
        });
        FAIL() << "nothing raised";
      } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "500") << count << " workers";
      }
    }
    std::atomic<std::size_t> after = 0;
    workers.ForEachBlock(5000, 10, [&](Block block) { after += block.size(); });
    EXPECT_EQ(after.load(), 5000u);
  }
}

TEST(WorkersTest, TasksRunTogetherEachOnce) {
  Workers workers(8);
  std::vector<std::atomic<int>> runs(5);
  std::vector<std::function<void()>> tasks;
  for (std::size_t i = 0; i < runs.size(); ++i)
    tasks.push_back([&, i] { ++runs[i]; });
  workers.RunTogether(tasks);
  for (const std::atomic<int>& run : runs) EXPECT_EQ(run.load(), 1);
}

}  // namespace
}  // namespace ankieta
