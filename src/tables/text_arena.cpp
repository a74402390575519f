/*
 * Takes over strings and file contents whole, and carves copies one after another from shared
 * blocks.
 */
#include "tables/text_arena.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ankieta {

std::string_view TextArena::Keep(std::string text) {
  // A deque's push_back moves no element, so views of short strings held inline stay valid.
  texts_.push_back(std::move(text));
  return texts_.back();
}

std::string_view TextArena::Keep(std::unique_ptr<FileContents> contents) {
  files_.push_back(std::move(contents));
  return files_.back()->bytes();
}

std::string_view TextArena::Copy(std::string_view text) {
  char* const copy = Allocate(text.size());
  // Empty text may carry a null pointer, which memcpy forbids.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

char* TextArena::Allocate(std::size_t size) {
  if (size > free_count_) {
    // Blocks of a megabyte; a larger text gets a block of its own.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    const std::size_t block = std::max(size, kBlock);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    // The old block's tail is given up: with 100 bytes left, 200 start a new block.
    free_ = blocks_.back().get();
    free_count_ = block;
  }
  char* const room = free_;
  free_ += size;
  free_count_ -= size;
  return room;
}

}  // namespace ankieta
