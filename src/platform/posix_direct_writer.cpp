// Linux: writing a county's output table past the page cache.
//
// A large file's blocks go from a buffer of our own straight to the disk
// (O_DIRECT). A county's table of a hundred megabytes or more is then
// neither copied into the cache nor given fresh memory there, and the
// closing fsync has little left to wait for. The buffer takes the pieces as
// they come, so that the disk always gets whole aligned blocks; the end that
// does not fill a block, and every file on a file system that refuses direct
// writes, take the ordinary path.
//
// Blocks written direct are on the disk, yet the closing fsync still waits
// for the file system to record where they went, about as long again as
// the writes took, while the cores sit idle. So
// every few blocks a helper thread asks for that record while the program
// goes on making the rest, and the closing fsync finds little left. The
// helper only waits on the disk; it takes no core from the work.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/posix_env.h"

namespace ankieta::posix {

namespace {

// Whole blocks of this size go to the disk; a multiple of every common
// device block and page size, so that offsets, sizes and the buffer's
// address all suit direct writes.
constexpr std::size_t kAlignment = 4096;
constexpr std::size_t kBlock = std::size_t{4} << 20;
// Blocks written between two of the helper's syncs.
constexpr std::size_t kBlocksPerSync = 4;

// Whether a failed sync's errno means the file system keeps no such record
// (then there is nothing to wait for) rather than a failed write.
bool SyncUnsupported(int error) { return error == EINVAL || error == EROFS; }

}  // namespace

void DirectWriter::FreeStage::operator()(char* stage) const {
  std::free(stage);
}

std::optional<int> DirectWriter::Write(std::string_view bytes) {
  if (!tried_stage_) {
    // Bytes are staged from the first on, so that a file which fills a
    // block however it is handed over goes direct from its start; a file
    // that ends before it fills one is written the ordinary way at the end.
    tried_stage_ = true;
    void* stage = nullptr;
    if (::posix_memalign(&stage, kAlignment, kBlock) == 0)
      stage_.reset(static_cast<char*>(stage));
  }
  if (!stage_) return WriteBuffered(bytes);
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kBlock - staged_);
    std::memcpy(stage_.get() + staged_, bytes.data(), take);
    staged_ += take;
    bytes.remove_prefix(take);
    if (staged_ == kBlock) {
      if (!tried_direct_) {
        tried_direct_ = true;
        StartDirect();
      }
      if (std::optional<int> failure =
              direct_ ? FlushStage() : WriteStagedBuffered())
        return failure;
    }
  }
  return std::nullopt;
}

std::optional<int> DirectWriter::Finish() {
  if (std::optional<int> failure = WaitForSync()) return failure;
  if (direct_) StopDirect();
  return WriteStagedBuffered();
}

void DirectWriter::StartSync() {
  if (sync_.valid()) {
    // One at a time: while the last is still waiting, the next block asks
    // again.
    if (sync_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return;
    TakeSync();
  }
  blocks_since_sync_ = 0;
  try {
    sync_ = std::async(std::launch::async,
                       [fd = fd_] { return ::fdatasync(fd) == 0 ? 0 : errno; });
  } catch (const std::system_error&) {
    // No helper to be had: the closing fsync does it all.
  }
}

void DirectWriter::TakeSync() {
  // A write the disk failed is told once, to whichever sync asks first: so
  // the helper's failure is the file's.
  const int error = sync_.get();
  if (error != 0 && !SyncUnsupported(error)) sync_failure_ = error;
}

std::optional<int> DirectWriter::WaitForSync() {
  if (sync_.valid()) TakeSync();
  if (sync_failure_ != 0) return sync_failure_;
  return std::nullopt;
}

std::optional<int> DirectWriter::WriteStagedBuffered() {
  const std::string_view staged(stage_.get(), staged_);
  staged_ = 0;
  if (staged.empty()) return std::nullopt;
  return WriteBuffered(staged);
}

void DirectWriter::StartDirect() {
  const int flags = ::fcntl(fd_, F_GETFL);
  direct_ = flags != -1 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
}

void DirectWriter::StopDirect() {
  direct_ = false;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags != -1) ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
}

std::optional<int> DirectWriter::FlushStage() {
  std::string_view block(stage_.get(), staged_);
  while (!block.empty()) {
    const ssize_t count = ::write(fd_, block.data(), block.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || static_cast<std::size_t>(count) % kAlignment != 0) {
      // A direct write refused (EINVAL: the device wants another
      // alignment) or cut short off a block boundary: what is left goes
      // the ordinary way, and so does the rest of the file.
      if (count < 0 && errno != EINVAL) return errno;
      if (count > 0) block.remove_prefix(static_cast<std::size_t>(count));
      StopDirect();
      staged_ = 0;
      return WriteBuffered(block);
    }
    block.remove_prefix(static_cast<std::size_t>(count));
  }
  staged_ = 0;
  if (++blocks_since_sync_ >= kBlocksPerSync) StartSync();
  if (sync_failure_ != 0) return sync_failure_;
  return std::nullopt;
}

std::optional<int> DirectWriter::WriteBuffered(std::string_view bytes) {
  const off_t start = ::lseek(fd_, 0, SEEK_CUR);
  if (std::optional<int> failure = WriteAll(fd_, bytes)) return failure;
  // The disk starts on each piece at once rather than on the whole file at
  // the end; where it cannot, the end waits for it all.
  if (start >= 0) {
    ::sync_file_range(fd_, start, static_cast<off_t>(bytes.size()),
                      SYNC_FILE_RANGE_WRITE);
  }
  return std::nullopt;
}

}  // namespace ankieta::posix
