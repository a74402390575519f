#include "tables/text_arena.h"

#include <algorithm>
#include <utility>

namespace ankieta {

std::string_view TextArena::Keep(std::string text) {
  texts_.push_back(std::move(text));
  return texts_.back();
}

std::string_view TextArena::Keep(std::unique_ptr<FileContents> contents) {
  files_.push_back(std::move(contents));
  return files_.back()->bytes();
}

std::uint64_t* TextArena::KeepWords(std::size_t count) {
  if (count > free_count_) {
    // Blocks of half a megabyte; a larger request gets a block of its own.
    constexpr std::size_t kBlockWords = std::size_t{1} << 16;
    const std::size_t size = std::max(count, kBlockWords);
    blocks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(size));
    free_words_ = blocks_.back().get();
    free_count_ = size;
  }
  std::uint64_t* words = free_words_;
  free_words_ += count;
  free_count_ -= count;
  return words;
}

}  // namespace ankieta
