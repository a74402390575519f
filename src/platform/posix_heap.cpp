// Linux: the heap of a run of the program, backed by large pages.

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/posix_env.h"

namespace ankieta::posix {

// A county's run fills about a gigabyte of fresh memory, and on virtual
// machines (such as those it is built and tested on) the first touch of
// every 4 KiB page is a trap to the hypervisor that costs far more than the
// work done in the page: at that size the faults alone took seconds. 2 MiB
// pages take one fault where 512 small ones would. The kernel gives them
// only to ranges marked for them, so the C library's heap is made one such
// range: one heap for every thread (thread arenas would be fresh mappings
// again), never given back to the system part-way (a range grown again
// later would come back unmarked), big blocks carved from it rather than
// mapped on their own, and a stretch of address space claimed for it at
// once and marked. The claim costs no memory until it is touched; where it
// cannot be had (a limit on the address space), the heap works as usual.
void BackHeapWithHugePages() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer brings a heap of its own, for which the C library's
  // settings mean nothing and a claim of this size costs seconds.
  return;
#endif
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  constexpr std::size_t kMaxClaim = std::size_t{3} << 29;  // 1.5 GiB
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return;
  const std::size_t claim =
      std::min(kMaxClaim, static_cast<std::size_t>(pages) / 2 *
                              static_cast<std::size_t>(page_size));
  if (claim < 4 * kHugePage) return;
  // The top of the heap, claim included, stays below this threshold, so
  // free() never hands it back.
  static_assert(kMaxClaim < static_cast<std::size_t>(INT_MAX));
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  void* block = std::malloc(claim);
  if (block == nullptr) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + claim) & ~(kHugePage - 1);
  if (last > first) {
    // Without transparent huge pages the range simply keeps small ones.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  std::free(block);
}

}  // namespace ankieta::posix
