#include "base/piece_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include "platform/thread_sync.h"

namespace ankieta {

char* PieceBuffer::Room(std::size_t n) {
  if (capacity_ - size_ < n) {
    const std::size_t grown = std::max(capacity_ * 2, size_ + n);
    auto data = std::make_unique_for_overwrite<char[]>(grown);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = grown;
  }
  return data_.get() + size_;
}

void PieceBuffer::Append(std::string_view bytes) {
  char* out = Room(bytes.size());
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  Advance(out + bytes.size());
}

namespace {

// The pieces of one output between their making and their appending.
// Piece k is made in slot k % kPiecesInFlight, which is free once piece
// k - kPiecesInFlight is appended. Everything but the slots' bytes is
// changed under the mutex; a slot's bytes belong to its maker until it is
// marked made, then to the worker appending it until it is freed.
class PieceSequence {
 public:
  PieceSequence(const std::function<PieceMaker()>& next_piece,
                const std::function<void(std::string_view)>& append)
      : next_piece_(next_piece), append_(append) {}

  // Takes, makes and appends pieces until there are none left to take or
  // the work has stopped.
  void MakePieces() {
    std::unique_lock lock(mutex_);
    for (;;) {
      slot_freed_.wait(lock, [&] {
        return taken_ < appended_ + kPiecesInFlight || Stopped();
      });
      if (Stopped()) return;
      const std::size_t piece = taken_;
      PieceMaker make;
      try {
        make = next_piece_();
      } catch (...) {
        Fail(piece, std::current_exception());
        return;
      }
      if (!make) {
        all_taken_ = true;
        slot_freed_.notify_all();
        return;
      }
      ++taken_;
      Slot& slot = slots_[piece % kPiecesInFlight];
      lock.unlock();
      try {
        slot.bytes.Clear();
        make(slot.bytes);
      } catch (...) {
        lock.lock();
        Fail(piece, std::current_exception());
        return;
      }
      lock.lock();
      slot.made = true;
      AppendMade(lock);
    }
  }

  // The failure to raise, if any.
  std::exception_ptr failure() const { return failure_; }

 private:
  bool Stopped() const { return all_taken_ || failure_ != nullptr; }

  // A piece fails in its making or in its appending, never both, and a
  // walk piece after piece would meet the failure of the earliest piece.
  void Fail(std::size_t piece, std::exception_ptr failure) {
    if (piece < failed_at_) {
      failed_at_ = piece;
      failure_ = std::move(failure);
    }
    slot_freed_.notify_all();
  }

  // Appends the made pieces that the output waits for, unless another
  // worker is at it: that one sees a piece made meanwhile, since it looks
  // again under the mutex before it ends.
  void AppendMade(std::unique_lock<ThreadLock>& lock) {
    if (appending_) return;
    appending_ = true;
    while (appended_ < taken_) {
      Slot& slot = slots_[appended_ % kPiecesInFlight];
      if (!slot.made) break;
      lock.unlock();
      std::exception_ptr failure;
      try {
        if (!slot.bytes.text().empty()) append_(slot.bytes.text());
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        Fail(appended_, std::move(failure));
        break;
      }
      slot.made = false;
      ++appended_;
      // A slot freed lets one maker on: waking them all costs each a
      // wake-up for nothing, which some systems make dear.
      slot_freed_.notify_one();
    }
    appending_ = false;
  }

  // A cache line each: two workers fill neighbouring slots at once.
  struct alignas(64) Slot {
    PieceBuffer bytes;
    bool made = false;
  };

  const std::function<PieceMaker()>& next_piece_;
  const std::function<void(std::string_view)>& append_;

  ThreadLock mutex_;
  ThreadCondition slot_freed_;  // or the work stopped
  std::size_t taken_ = 0;       // pieces handed to makers
  std::size_t appended_ = 0;    // the piece the output waits for
  bool all_taken_ = false;      // next_piece has told the end
  bool appending_ = false;      // a worker is appending
  // The earliest piece that failed, and its failure.
  std::size_t failed_at_ = std::numeric_limits<std::size_t>::max();
  std::exception_ptr failure_;
  std::array<Slot, kPiecesInFlight> slots_;
};

}  // namespace

void WritePieces(Workers& workers,
                 const std::function<PieceMaker()>& next_piece,
                 const std::function<void(std::string_view)>& append) {
  PieceSequence pieces(next_piece, append);
  // One taker of pieces per slot at most; a worker that comes once all are
  // taken finds nothing to do.
  workers.ForEachBlock(kPiecesInFlight, 1, [&](Block) { pieces.MakePieces(); });
  if (pieces.failure()) std::rethrow_exception(pieces.failure());
}

}  // namespace ankieta
