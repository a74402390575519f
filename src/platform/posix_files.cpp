// Linux: files. Paths and the full-path rule, the existence test, reading
// an export whole, and replacing an output file in one step.

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix_env.h"

namespace ankieta::posix {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)) {}

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now and reports whether the close succeeded: on network file
  // systems a failed close can be the first news of a failed write.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

// Resolves "." and ".." and repeated separators without asking the file
// system. ".." above the root stays at the root; a relative path (only when
// the current folder is unknown) keeps its leading "..". A trailing
// separator is kept, as it marks the path as a folder.
std::string NormalizeLexically(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  const bool trailing_separator = path.size() > 1 && path.back() == '/';
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == ".") {
      // Nothing to add.
    } else if (segment == "..") {
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!rooted) {
        segments.push_back(segment);
      }
    } else {
      segments.push_back(segment);
    }
    start = end + 1;
  }

  std::string result = rooted ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) result += '/';
    result += segments[i];
  }
  if (segments.empty()) return rooted ? result : ".";
  if (trailing_separator) result += '/';
  return result;
}

Error CannotOpen(const std::string& full_path, int errnum) {
  return CannotOpenFile(full_path, OsText(errnum));
}

Error CannotCreate(const std::string& full_path, int errnum) {
  return CannotCreateFile(full_path, OsText(errnum));
}

// errnum 0 stands for a write that failed without the system saying why.
Error WriteFailure(int errnum) {
  return StreamWriteError(errnum == 0 ? std::string() : OsText(errnum));
}

// Contents read into memory of their own.
class BufferContents : public FileContents {
 public:
  BufferContents(std::unique_ptr<char[]> data, std::size_t size)
      : data_(std::move(data)), size_(size) {}
  std::string_view bytes() const override { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// Contents mapped from the file, which stays open under a read lease: a
// program that opens the file for writing, or truncates it, waits until the
// contents are released (or the system's lease-break time, 45 s by default,
// has passed). The kernel tells the lease holder with SIGIO, which
// PrepareProcess ignores.
class MappedContents : public FileContents {
 public:
  MappedContents(FileDescriptor file, const void* data, std::size_t size)
      : file_(std::move(file)), data_(data), size_(size) {}
  ~MappedContents() override { ::munmap(const_cast<void*>(data_), size_); }
  std::string_view bytes() const override {
    return {static_cast<const char*>(data_), size_};
  }

 private:
  FileDescriptor file_;  // holds the lease
  const void* data_;
  std::size_t size_;
};

// A county's export runs to hundreds of megabytes, and on a virtual machine
// fresh memory costs far more than the pages of the file cache the export
// already lies in: mapping the exports takes a small part of the time that
// reading them into memory of our own does. Mapped only where nothing can then
// change the file under the run: where the process ignores SIGIO (so that
// the news of a writer cannot end it) and the file takes a read lease (it
// belongs to the user, and no one has it open for writing).
std::unique_ptr<FileContents> TryMapping(FileDescriptor& file,
                                         std::size_t size) {
  constexpr std::size_t kMapFrom = std::size_t{1} << 20;
  if (size < kMapFrom) return nullptr;
  struct sigaction io;
  if (::sigaction(SIGIO, nullptr, &io) != 0 || io.sa_handler != SIG_IGN)
    return nullptr;
  if (::fcntl(file.get(), F_SETLEASE, F_RDLCK) != 0) return nullptr;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                      file.get(), 0);
  if (data == MAP_FAILED) {
    ::fcntl(file.get(), F_SETLEASE, F_UNLCK);
    return nullptr;
  }
  return std::make_unique<MappedContents>(std::move(file), data, size);
}

// One byte more than the file's size is asked for, so that its end is seen
// without growing the buffer; a file that grows while it is read is taken
// whole, one that shrinks up to its new end. The memory is not cleared
// first: the file fills it.
//
// The file is read a few megabytes at a time, and each part read is let go
// from the system's file cache at once (only a hint; a system that ignores
// it reads the same): an export is read once, its hundreds of megabytes
// need not crowd the cache, and the memory its cached part held can take
// the buffer's next part.
std::unique_ptr<FileContents> ReadToEnd(int fd, std::size_t expected_size,
                                        const std::string& full_path) {
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  constexpr std::size_t kStep = std::size_t{8} << 20;
  std::size_t capacity = expected_size + 1;
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == capacity) {
      // The file grew while it was read.
      const std::size_t grown = capacity + capacity / 2 + 65536;
      auto larger = std::make_unique_for_overwrite<char[]>(grown);
      std::memcpy(larger.get(), data.get(), used);
      data = std::move(larger);
      capacity = grown;
    }
    const ssize_t count = ::read(fd, data.get() + used,
                                 std::min({capacity - used, kStep, kMaxChunk}));
    if (count < 0) {
      if (errno == EINTR) continue;
      throw CannotOpen(full_path, errno);
    }
    if (count == 0) break;
    ::posix_fadvise(fd, static_cast<off_t>(used), static_cast<off_t>(count),
                    POSIX_FADV_DONTNEED);
    used += static_cast<std::size_t>(count);
  }
  return std::make_unique<BufferContents>(std::move(data), used);
}

// Checks that the file at path may be replaced and returns the path of the
// file to replace: a link is followed, so that the file it points to gets
// the new content and the link stays a link.
std::string CheckReplaceable(const std::string& path,
                             const std::string& full_path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return path;  // A new file.
  if (S_ISDIR(status.st_mode)) throw CannotCreate(full_path, EISDIR);
  // A device or pipe cannot be replaced by a file without harm.
  if (!S_ISREG(status.st_mode)) throw CannotCreate(full_path, EINVAL);
  // The permission bits are read explicitly: the administrator passes every
  // access check, yet a file without write permission is meant to stay as
  // it is.
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
      (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
       errno == EACCES)) {
    throw CannotCreate(full_path, EACCES);
  }

  struct stat link_status;
  if (::lstat(path.c_str(), &link_status) == 0 &&
      S_ISLNK(link_status.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(path.c_str(), nullptr), &std::free);
    if (resolved != nullptr) return resolved.get();
  }
  return path;
}

// A fresh file name for a temporary file in folder (which ends with its
// separator, or is empty for the current folder).
class FreshNames {
 public:
  explicit FreshNames(std::string folder)
      : folder_(std::move(folder)),
        random_(
            static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<std::uint64_t>(::getpid()) << 32)) {}

  std::string Next() {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx",
                  static_cast<unsigned long long>(random_()));
    return folder_ + ".ankieta-" + suffix + ".tmp";
  }

  // How many names to try before a folder full of them counts as refusing.
  static constexpr int kAttempts = 100;

 private:
  std::string folder_;
  std::mt19937_64 random_;
};

// The path by which the kernel lets a process link an unnamed file it has
// open into a folder.
std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Whether an unnamed file can be given a name through DescriptorPath: not
// where /proc is missing, nor where it belongs to another process's view.
bool Linkable(int fd) {
  struct stat by_descriptor;
  struct stat by_path;
  return ::fstat(fd, &by_descriptor) == 0 &&
         ::stat(DescriptorPath(fd).c_str(), &by_path) == 0 &&
         by_descriptor.st_dev == by_path.st_dev &&
         by_descriptor.st_ino == by_path.st_ino;
}

// The new file beside the target (the same file system, so that it can
// take the target's place in one step). Where the file system can, the
// file has no name until its commit, so that whatever ends the process, a
// kill included, the system discards it; elsewhere it has a name of its
// own from the start, which the object removes unless it was put in place,
// and an interrupt removes too (a kill leaves it).
class PosixReplacingFile : public ReplacingFile {
 public:
  // existing: the status of the file replaced, if there is one.
  PosixReplacingFile(std::string full_path, std::string target,
                     const std::optional<struct stat>& existing,
                     NewFileKind kind)
      : full_path_(std::move(full_path)),
        target_(std::move(target)),
        names_(FolderPart(target_)),
        file_(CreateBeside(existing.has_value(), kind)),
        writer_(file_.get()) {
    if (existing) KeepOwnerAndMode(*existing);
  }

  ~PosixReplacingFile() override {
    if (named_.empty()) return;
    const NamingStep step;
    ::unlink(named_.c_str());
    step.Unlist(listed_slot_);
  }

  void Append(std::string_view bytes) override {
    if (std::optional<int> failure = writer_.Write(bytes))
      throw WriteFailure(*failure);
  }

  void Commit() override {
    if (std::optional<int> failure = writer_.Finish())
      throw WriteFailure(*failure);
    // The new file must be on the disk before it takes the old one's place,
    // or a crash could leave an empty file where the earlier one was. A
    // delayed write failure (a full disk on a network share) shows here.
    if (::fsync(file_.get()) != 0 && errno != EINVAL && errno != EROFS)
      throw WriteFailure(errno);
    if (named_.empty()) {
      LinkIntoPlace();
      // The file is on the disk and in place; closing it tells no more.
      file_.Close();
      return;
    }
    if (!file_.Close()) throw WriteFailure(errno);
    const NamingStep step;
    if (::rename(named_.c_str(), target_.c_str()) != 0)
      throw CannotCreate(full_path_, errno);
    step.Unlist(listed_slot_);
    named_.clear();
  }

 private:
  // A new, empty file in the target's folder. A new output gets the
  // permissions of any newly created file (0666 less the umask); one that
  // replaces a file gets that file's mode afterwards.
  FileDescriptor CreateBeside(bool replacing, NewFileKind kind) {
    const mode_t mode = replacing ? 0600 : 0666;
    if (kind == NewFileKind::kUnnamedWherePossible) {
      const std::string folder = FolderPart(target_);
      FileDescriptor unnamed(::open(folder.empty() ? "." : folder.c_str(),
                                    O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (unnamed.valid() && Linkable(unnamed.get())) return unnamed;
      // Network file systems among others make no unnamed files; a folder
      // that takes no file at all refuses the named one too, and says why.
    }
    for (int attempt = 0; attempt < FreshNames::kAttempts; ++attempt) {
      std::string name = names_.Next();
      const NamingStep step;
      const int fd =
          ::open(name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
      if (fd >= 0) {
        listed_slot_ = step.List(name);
        named_ = std::move(name);
        return FileDescriptor(fd);
      }
      if (errno != EEXIST) throw CannotCreate(full_path_, errno);
    }
    throw CannotCreate(full_path_, EEXIST);
  }

  // A name cannot be linked over an existing file, so the unnamed file is
  // linked under a fresh name and that renamed over the target, in one
  // naming step: an interrupt comes before the link or after the rename.
  void LinkIntoPlace() {
    const std::string descriptor = DescriptorPath(file_.get());
    for (int attempt = 0; attempt < FreshNames::kAttempts; ++attempt) {
      const std::string name = names_.Next();
      const NamingStep step;
      if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(),
                   AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) continue;
        throw CannotCreate(full_path_, errno);
      }
      if (::rename(name.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        throw CannotCreate(full_path_, error);
      }
      return;
    }
    throw CannotCreate(full_path_, EEXIST);
  }

  // Replacing a file should not change who may read it. Done as far as the
  // process may; a file it cannot give away simply stays its own.
  void KeepOwnerAndMode(const struct stat& existing) {
    if (::fchown(file_.get(), existing.st_uid, existing.st_gid) != 0) {
      // Not the owner's to give: the new file stays the writer's.
    }
    if (::fchmod(file_.get(), existing.st_mode & 0777) != 0) {
      // Keeps the mode it was created with.
    }
  }

  std::string full_path_;
  std::string target_;
  FreshNames names_;
  std::string named_;     // the file's own name until it is put in place
  int listed_slot_ = -1;  // where an interrupt finds named_
  FileDescriptor file_;
  DirectWriter writer_;
};

}  // namespace

// The program never switches the C library to the user's locale, and taking
// the text from a fixed C locale keeps it so even if something else does.
std::string OsText(int errnum) {
  static const locale_t c_locale =
      newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) {
    return "Unknown error " + std::to_string(errnum);
  }
  return strerror_l(errnum, c_locale);
}

std::optional<int> WriteAll(int fd, std::string_view bytes) {
  // Linux moves at most about 2 GiB in one call; ask for less.
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const ssize_t written =
        ::write(fd, bytes.data(), std::min(bytes.size(), kMaxChunk));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return 0;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// When the current folder cannot be told (it was deleted), a relative path
// stays relative: the system resolves it against that same folder.
std::string FullPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return NormalizeLexically(path);
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return NormalizeLexically(path);
  return NormalizeLexically(current.native() + "/" + path);
}

bool FileExists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// Files are opened by the path as given, so that the kernel resolves it
// exactly as FileExists did; the full path only names the file in messages.
std::unique_ptr<FileContents> ReadFile(const std::string& path) {
  const std::string full_path = FullPath(path);
  // Non-blocking, so that opening a pipe with no writer cannot hang; a pipe
  // or device is refused below anyway.
  FileDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) throw CannotOpen(full_path, errno);

  struct stat status;
  if (::fstat(file.get(), &status) != 0) throw CannotOpen(full_path, errno);
  if (S_ISDIR(status.st_mode)) throw CannotOpen(full_path, EISDIR);
  // Only regular files have an end: a pipe or a device could keep the run
  // waiting, or feed it without end.
  if (!S_ISREG(status.st_mode)) throw CannotOpen(full_path, EINVAL);

  // Linux has no share modes. A program that holds the file under an
  // exclusive lock is writing it, so do not read a half-written export;
  // file systems without locks are read as they are.
  if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    throw CannotOpen(full_path, errno);
  }

  const auto size = static_cast<std::size_t>(status.st_size);
  try {
    if (std::unique_ptr<FileContents> mapped = TryMapping(file, size))
      return mapped;
    return ReadToEnd(file.get(), size, full_path);
  } catch (const std::bad_alloc&) {
    throw CannotOpen(full_path, ENOMEM);
  }
}

std::unique_ptr<ReplacingFile> NewReplacingFile(const std::string& path,
                                                NewFileKind kind) {
  std::string full_path = FullPath(path);
  std::string target = CheckReplaceable(path, full_path);
  std::optional<struct stat> existing;
  if (struct stat status; ::stat(target.c_str(), &status) == 0)
    existing = status;
  return std::make_unique<PosixReplacingFile>(
      std::move(full_path), std::move(target), existing, kind);
}

}  // namespace ankieta::posix
