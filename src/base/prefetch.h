#ifndef ANKIETA_BASE_PREFETCH_H_
#define ANKIETA_BASE_PREFETCH_H_

// Asking the processor to fetch memory ahead of its use. A county's tables
// run to hundreds of megabytes and the run looks them up at random places,
// each look-up waiting for memory; the loops that walk a million approvals
// ask for the places a few steps ahead so that the waits overlap. A fetch
// changes nothing: a wrong or needless one only costs a little time.

namespace ankieta {

inline void PrefetchForRead(const void* address) {
  __builtin_prefetch(address, 0);
}

inline void PrefetchForWrite(const void* address) {
  __builtin_prefetch(address, 1);
}

}  // namespace ankieta

#endif  // ANKIETA_BASE_PREFETCH_H_
