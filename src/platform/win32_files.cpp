// Windows: files. The full-path rule, the existence test, reading an export
// whole while others may not write it, and replacing an output file in one
// step.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win32_env.h"

namespace ankieta::win32 {

namespace {

// Marks an open file for deletion when its last handle closes, or takes
// the mark off again; false where the system refuses.
bool MarkForDeletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(remove)};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Renames an open file over target (a full path in the system's form),
// replacing any file there.
bool RenameOver(HANDLE file, const std::wstring& target) {
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  const std::size_t size = sizeof(FILE_RENAME_INFO) + name_bytes;
  const std::unique_ptr<std::byte[]> buffer =
      std::make_unique<std::byte[]>(size);
  auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, target.c_str(), name_bytes + sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(size)) != 0;
}

// The new content goes to a file of its own beside the target, so that the
// final rename stays on one volume and is a single step. The file is
// marked for deletion from its creation to its commit, so that the system
// removes it however the process ends; the mark comes off only in the
// naming step that puts it in place.
class WindowsReplacingFile : public ReplacingFile {
 public:
  explicit WindowsReplacingFile(std::wstring target)
      : target_(std::move(target)) {
    for (unsigned attempt = 0; !handle_; ++attempt) {
      temporary_ = target_ + L"." + std::to_wstring(GetCurrentProcessId()) +
                   L"-" + std::to_wstring(attempt) + L".tmp";
      const NamingStep step;
      handle_ = Own(CreateFileW(
          SystemPath(temporary_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
          0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!handle_) {
        const DWORD code = GetLastError();
        if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) ||
            attempt >= 1000) {
          temporary_.clear();
          throw CannotCreate(code);
        }
        continue;
      }
      marked_ = MarkForDeletion(handle_.get(), true);
    }
  }

  // A file never put in place leaves nothing behind.
  ~WindowsReplacingFile() override {
    if (temporary_.empty()) return;
    const NamingStep step;
    handle_.reset();
    if (!marked_) DeleteFileW(SystemPath(temporary_).c_str());
  }

  void Append(std::string_view bytes) override {
    const DWORD code = WriteAll(handle_.get(), bytes);
    if (code != 0) throw StreamWriteError(ErrorText(code));
  }

  void Commit() override {
    if (!FlushFileBuffers(handle_.get()))
      throw StreamWriteError(ErrorText(GetLastError()));
    {
      const NamingStep step;
      if (marked_ && !MarkForDeletion(handle_.get(), false))
        throw CannotCreate(GetLastError());
      marked_ = false;
      if (!RenameOver(handle_.get(), SystemPath(target_))) {
        const DWORD code = GetLastError();
        marked_ = MarkForDeletion(handle_.get(), true);
        throw CannotCreate(code);
      }
    }
    temporary_.clear();
    // As a write-through move does: the new name is on the disk too before
    // the run reports its end. The content already is, so a failure here
    // changes nothing the user could act on.
    FlushFileBuffers(handle_.get());
    handle_.reset();
  }

 private:
  Error CannotCreate(DWORD code) const {
    return CannotCreateFile(Narrow(target_), ErrorText(code));
  }

  std::wstring target_;
  std::wstring temporary_;  // removed unless it took the target's place
  bool marked_ = false;     // the system deletes it when it is closed
  UniqueHandle handle_;
};

// Contents mapped from the file, which stays open (and so unchangeable by
// other programs, by its share mode) until they are released: a county's
// export is then neither copied nor given fresh memory.
class MappedContents : public FileContents {
 public:
  MappedContents(UniqueHandle file, UniqueHandle mapping, const void* view,
                 std::size_t size)
      : file_(std::move(file)),
        mapping_(std::move(mapping)),
        view_(view),
        size_(size) {}
  ~MappedContents() override { UnmapViewOfFile(view_); }
  std::string_view bytes() const override {
    return {static_cast<const char*>(view_), size_};
  }

 private:
  UniqueHandle file_;
  UniqueHandle mapping_;
  const void* view_;
  std::size_t size_;
};

// Maps a file of a megabyte or more; gives nothing back (and the handle
// closed) where the system will not map it.
std::unique_ptr<FileContents> TryMapping(UniqueHandle file,
                                         std::uint64_t size) {
  constexpr std::uint64_t kMapFrom = std::uint64_t{1} << 20;
  if (size < kMapFrom || size > SIZE_MAX) return nullptr;
  UniqueHandle mapping(
      CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return nullptr;
  const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return nullptr;
  return std::make_unique<MappedContents>(std::move(file), std::move(mapping),
                                          view, static_cast<std::size_t>(size));
}

}  // namespace

std::wstring FullPath(const std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()),
                         buffer.data(), nullptr);
    if (length == 0) return path;  // not a path Windows can complete
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // the size needed, terminating NUL included
  }
}

namespace {

bool HasLongPrefix(std::wstring_view path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

}  // namespace

std::wstring SystemPath(const std::wstring& path) {
  if (HasLongPrefix(path)) return path;
  const std::wstring full = FullPath(path);
  if (full.size() < MAX_PATH || HasLongPrefix(full)) return path;
  if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\')
    return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() > 2 && full[1] == L':' && full[2] == L'\\')
    return L"\\\\?\\" + full;
  return path;
}

bool FileExists(const std::string& path) {
  const std::wstring wide = SystemPath(Widen(path));
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  // A link's own attributes say nothing of its target: open it, which
  // follows the link, and ask the target.
  UniqueHandle handle = Own(CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::unique_ptr<FileContents> ReadFile(const std::string& path) {
  const std::wstring given = Widen(path);
  const std::wstring wide = SystemPath(given);
  auto fail = [&](DWORD code) {
    return CannotOpenFile(Narrow(FullPath(given)), ErrorText(code));
  };
  // Other programs may read the file meanwhile, but not change it.
  UniqueHandle handle =
      Own(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) throw fail(GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle.get(), &size)) throw fail(GetLastError());
  if (std::unique_ptr<FileContents> mapped = TryMapping(
          std::move(handle), static_cast<std::uint64_t>(size.QuadPart)))
    return mapped;
  handle = Own(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) throw fail(GetLastError());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[1 << 16];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof buffer, &read, nullptr)) {
      throw fail(GetLastError());
    }
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  return std::make_unique<StringContents>(std::move(bytes));
}

std::unique_ptr<ReplacingFile> NewReplacingFile(const std::string& path) {
  std::wstring target = FullPath(Widen(path));
  // A read-only result file is the user's way of keeping it. Renaming over
  // it is not always refused (Wine, for one, replaces it when run by root),
  // so the attribute is checked here, before anything is written.
  const DWORD attributes = GetFileAttributesW(SystemPath(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw CannotCreateFile(Narrow(target), ErrorText(ERROR_ACCESS_DENIED));
  }
  return std::make_unique<WindowsReplacingFile>(std::move(target));
}

}  // namespace ankieta::win32
