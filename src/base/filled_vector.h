#ifndef ANKIETA_BASE_FILLED_VECTOR_H_
#define ANKIETA_BASE_FILLED_VECTOR_H_

// FilledVector: a std::vector for the lists a step on all workers fills
// whole. Making room for such a list (resize, or the size given when it is
// made) writes nothing: a county's list runs to many megabytes, and
// clearing it first would fault its memory in on one thread while the
// workers wait, each of which then writes its share anyway. Every element
// must be written before it is read. Other additions (push_back, insert,
// resize with a value) construct as usual.

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace ankieta {

template <typename T>
class UnclearedAllocator : public std::allocator<T> {
 public:
  // Plain data only: the elements are objects once their memory is had,
  // and leaving them unmade destroys nothing.
  static_assert(std::is_trivially_copyable_v<T> &&
                std::is_trivially_destructible_v<T>);

  UnclearedAllocator() noexcept = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using FilledVector = std::vector<T, UnclearedAllocator<T>>;

}  // namespace ankieta

#endif  // ANKIETA_BASE_FILLED_VECTOR_H_
