#ifndef ANKIETA_BASE_PIECE_WRITER_H_
#define ANKIETA_BASE_PIECE_WRITER_H_

// An output of a hundred megabytes and more goes out in small pieces, so
// that it is never whole in memory: the pieces are made on all workers,
// each into a buffer of its own, and appended strictly in their order
// while later ones are being made. No thread is set aside for writing:
// whichever worker finishes the piece the output waits for appends it and
// any finished after it, and no worker takes a piece more than a few
// pieces ahead of the one the output waits for, so the pieces in memory
// stay few, however fast they are made and however slow the disk.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "base/workers.h"

namespace ankieta {

// The bytes of one piece as they are made: memory of its own, filled
// without clearing it first and grown (rarely) as it fills; kept for the
// piece made in it next.
class PieceBuffer {
 public:
  // Room for n more bytes at the end; write them, then Advance to their end.
  char* Room(std::size_t n);
  void Advance(char* end) {
    size_ = static_cast<std::size_t>(end - data_.get());
  }
  void Append(std::string_view bytes);
  void Clear() { size_ = 0; }
  std::string_view text() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Makes one piece: writes its bytes into the buffer, which it gets empty.
using PieceMaker = std::function<void(PieceBuffer&)>;

// Writes an output of pieces. next_piece() gives the maker of the next
// piece in output order, or an empty function after the last; its calls
// come one at a time, in order, each before that piece is made. Each piece
// is made on one of the workers, and append(bytes) gets the pieces in order,
// one call at a time (an empty piece is left out). At most kPiecesInFlight
// pieces are made and not yet appended.
//
// A failure of next_piece, of a maker or of append stops the work and is
// raised once it has stopped: of several, the first that making and
// appending the pieces one after the other would have met. Nothing is
// appended after a failed append, nor a failed piece or any after it.
void WritePieces(Workers& workers,
                 const std::function<PieceMaker()>& next_piece,
                 const std::function<void(std::string_view)>& append);

// Enough for every core of an office computer to be making a piece while
// the piece the output waits for is being written.
inline constexpr std::size_t kPiecesInFlight = 16;

// The size of a piece that an output's maker aims at: the pieces in flight
// then stay in the processors' caches on their way to the file and take
// little fresh memory (whose first touch is dear), and handing a piece over
// is still a small part of making it.
inline constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

}  // namespace ankieta

#endif  // ANKIETA_BASE_PIECE_WRITER_H_
