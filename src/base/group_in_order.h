#ifndef ANKIETA_BASE_GROUP_IN_ORDER_H_
#define ANKIETA_BASE_GROUP_IN_ORDER_H_

// Items grouped by a number, each group's items in item order: a stable
// counting sort, its counting and its placing done in blocks of items on
// all workers. The run groups a county's million approvals by the rows
// they complete, so that each group's rows can be completed apart.

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "base/filled_vector.h"
#include "base/workers.h"

namespace ankieta {

inline constexpr std::size_t kNoGroup = std::numeric_limits<std::size_t>::max();

template <typename T>
struct Groups {
  FilledVector<T> items;
  std::vector<std::size_t> starts;  // where each group begins; then the end

  std::size_t count() const { return starts.size() - 1; }
  std::span<const T> Group(std::size_t group) const {
    return {items.data() + starts[group], starts[group + 1] - starts[group]};
  }
};

// make(i) of every item i of [0, count) whose group_of(i) is below groups,
// grouped by it; items of kNoGroup are left out.
template <typename T, typename GroupOf, typename Make>
Groups<T> GroupInOrder(Workers& workers, std::size_t count, std::size_t groups,
                       const GroupOf& group_of, const Make& make) {
  // Items counted and placed by one block: the block's counts per group
  // are its own, so the blocks need no lock.
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const std::size_t blocks = (count + kBlock - 1) / kBlock;
  // places[b * groups + g]: block b's items of group g; then where they go.
  std::vector<std::size_t> places(blocks * groups, 0);
  workers.ForEachBlock(count, kBlock, [&](Block block) {
    std::size_t* counts = places.data() + block.begin / kBlock * groups;
    for (std::size_t i = block.begin; i < block.end; ++i) {
      const std::size_t group = group_of(i);
      if (group < groups) ++counts[group];
    }
  });
  Groups<T> sorted;
  sorted.starts.assign(groups + 1, 0);
  std::size_t at = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    sorted.starts[g] = at;
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::size_t here = places[b * groups + g];
      places[b * groups + g] = at;
      at += here;
    }
  }
  sorted.starts[groups] = at;
  sorted.items.resize(at);
  workers.ForEachBlock(count, kBlock, [&](Block block) {
    std::size_t* next = places.data() + block.begin / kBlock * groups;
    for (std::size_t i = block.begin; i < block.end; ++i) {
      const std::size_t group = group_of(i);
      if (group < groups) sorted.items[next[group]++] = make(i);
    }
  });
  return sorted;
}

}  // namespace ankieta

#endif  // ANKIETA_BASE_GROUP_IN_ORDER_H_
