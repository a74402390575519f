#ifndef ANKIETA_BASE_PREFETCH_H_
#define ANKIETA_BASE_PREFETCH_H_

// Asking the processor to fetch memory ahead of its use. A county's tables
// run to hundreds of megabytes and the run looks them up at random places,
// each look-up waiting for memory; the loops that walk a million approvals
// ask for the places a few steps ahead so that the waits overlap. A fetch
// changes nothing: a wrong or needless one only costs a little time.

namespace ankieta {

// GCC takes a function that only fetches ahead for one without effect, and
// drops calls to it once it has seen so (a table's fetch of a key's slot
// was gone from every caller); the empty statement marks an effect.
inline void PrefetchForRead(const void* address) {
  __builtin_prefetch(address, 0);
  asm volatile("" : : "r"(address));
}

// Reads the byte at address, which brings its memory into the cache. A fetch
// ahead may be dropped when many are in flight; a read is always done, and
// reads in address order let the processor fetch the memory that follows.
inline void Touch(const void* address) {
  const char byte = *static_cast<const volatile char*>(address);
  asm volatile("" : : "r"(byte));
}

}  // namespace ankieta

#endif  // ANKIETA_BASE_PREFETCH_H_
