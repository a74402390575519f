#ifndef ANKIETA_TABLES_TEXT_ARENA_H_
#define ANKIETA_TABLES_TEXT_ARENA_H_

// TextArena: the owner of the run's texts. A county's export runs to
// hundreds of megabytes, so lines and fields are std::string_view into the
// decoded text of a file; an arena owns those texts (and any the run
// computes) for as long as the views live.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace ankieta {

// Owns texts at stable addresses, so that views into them stay valid while
// the arena lives. Serves one thread at a time.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // Takes ownership of a text and returns a view of it.
  std::string_view Keep(std::string text);
  // The same for a file's contents as read.
  std::string_view Keep(std::unique_ptr<FileContents> contents);

  // Keeps a copy of text, in a few large blocks rather than an allocation
  // each (the rows a run appends: a hundred thousand short lines in a
  // county).
  std::string_view Copy(std::string_view text);
  // Room for size bytes in those blocks, to be written by the caller.
  char* Allocate(std::size_t size);
  // Keeps text written into memory of its own.
  void Keep(std::unique_ptr<char[]> text) {
    blocks_.push_back(std::move(text));
  }

 private:
  std::deque<std::string> texts_;
  std::vector<std::unique_ptr<FileContents>> files_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the rest of the last block
  std::size_t free_count_ = 0;
};

}  // namespace ankieta

#endif  // ANKIETA_TABLES_TEXT_ARENA_H_
