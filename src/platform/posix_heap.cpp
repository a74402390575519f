// Linux: the heap of a run of the program.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/posix_env.h"

namespace ankieta::posix {

// A county's run fills about half a gigabyte of fresh memory, and every
// page of it costs the system a fault at its first touch; memory given back
// to the system and taken again costs the faults again. So the C library's
// heap is one for every thread (thread arenas would be fresh mappings
// again), never given back part-way, big blocks carved from it rather than
// mapped on their own, and its top moved out once over a stretch of
// address space claimed at once: a heap grown in small steps takes the
// process's lock on its memory map at every step, which the workers' own
// faults wait for. The claim costs no memory until it is touched; where it
// cannot be had (a limit on the address space), the heap grows as usual.
//
// The pages stay small: on the virtual machines the program is built and
// measured on, large pages took far longer to hand out, and unevenly.
void PrepareHeap() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer brings a heap of its own, for which the C library's
  // settings mean nothing and a claim of this size costs seconds.
  return;
#endif
  constexpr std::size_t kMaxClaim = std::size_t{3} << 29;  // 1.5 GiB
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return;
  const std::size_t claim =
      std::min(kMaxClaim, static_cast<std::size_t>(pages) / 2 *
                              static_cast<std::size_t>(page_size));
  // The top of the heap, claim included, stays below this threshold, so
  // free() never hands it back.
  static_assert(kMaxClaim < static_cast<std::size_t>(INT_MAX));
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  void* const block = std::malloc(claim);
  // Shown to the compiler as used: a block only allocated and freed would
  // be dropped, and its effect on the heap with it.
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
}

}  // namespace ankieta::posix
