// The Linux Env: POSIX calls for files and time, ICU for code pages and
// collation.

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_locale.h"

namespace ankieta {
namespace {

constexpr std::int64_t kMillisPerSecond = 1000;
constexpr std::int64_t kSecondsPerDay = 86400;
// 1970-01-01, the Unix epoch, counted in days from 1899-12-30.
constexpr std::int64_t kUnixEpochDay = 25569;
constexpr std::int64_t kUnixEpochSeconds = kUnixEpochDay * kSecondsPerDay;

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}

// ---- Error texts ---------------------------------------------------------

// The system's description of an error, always in English: the program
// never switches the C library to the user's locale, and taking the text
// from a fixed C locale keeps it so even if something else does.
std::string OsText(int errnum) {
  static const locale_t c_locale =
      newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) {
    return "Unknown error " + std::to_string(errnum);
  }
  return strerror_l(errnum, c_locale);
}

Error CannotOpen(const std::string& full_path, int errnum) {
  return Error("Cannot open file \"" + full_path + "\". " + OsText(errnum));
}

Error CannotCreate(const std::string& full_path, int errnum) {
  return Error("Cannot create file \"" + full_path + "\". " + OsText(errnum));
}

// errnum 0 stands for a write that failed without the system saying why.
Error StreamWriteError(int errnum) {
  if (errnum == 0) return Error("Stream write error");
  return Error("Stream write error: " + OsText(errnum));
}

// ---- Files ---------------------------------------------------------------

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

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

// A file that is deleted when the object dies unless it was kept.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void Set(std::string path) { path_ = std::move(path); }
  const std::string& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// Writes all bytes, resuming after signals and partial writes. Returns the
// errno of a failure (0 when the system gave none), or nullopt on success.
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

// Writes a file's bytes in order, a large file past the page cache: its
// blocks go from a buffer of our own straight to the disk (O_DIRECT). A
// county's table of a hundred megabytes or more is then neither copied into
// the cache nor given fresh memory there, and the closing fsync has little
// left to wait for. The buffer takes the pieces as they come, so that the
// disk always gets whole aligned blocks; the end that does not fill a block,
// and every file on a file system that refuses direct writes, take the
// ordinary path.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}

  // The errno of a failed write, if any.
  std::optional<int> Write(std::string_view bytes) {
    if (!tried_direct_) {
      tried_direct_ = true;
      if (bytes.size() >= kBlock) StartDirect();
    }
    if (!direct_) return WriteBuffered(bytes);
    while (!bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), kBlock - staged_);
      std::memcpy(stage_.get() + staged_, bytes.data(), take);
      staged_ += take;
      bytes.remove_prefix(take);
      if (staged_ == kBlock) {
        if (std::optional<int> failure = FlushStage()) return failure;
      }
    }
    return std::nullopt;
  }

  // Writes what is still held; then the file is complete.
  std::optional<int> Finish() {
    if (!direct_) return std::nullopt;
    StopDirect();
    const std::string_view rest(stage_.get(), staged_);
    staged_ = 0;
    return WriteBuffered(rest);
  }

 private:
  // Whole blocks of this size go to the disk; a multiple of every common
  // device block and page size, so that offsets, sizes and the buffer's
  // address all suit direct writes.
  static constexpr std::size_t kAlignment = 4096;
  static constexpr std::size_t kBlock = std::size_t{4} << 20;

  struct FreeStage {
    void operator()(char* stage) const { std::free(stage); }
  };

  void StartDirect() {
    void* stage = nullptr;
    if (::posix_memalign(&stage, kAlignment, kBlock) != 0) return;
    stage_.reset(static_cast<char*>(stage));
    const int flags = ::fcntl(fd_, F_GETFL);
    direct_ = flags != -1 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
  }

  void StopDirect() {
    direct_ = false;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags != -1) ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
  }

  std::optional<int> FlushStage() {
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
    return std::nullopt;
  }

  std::optional<int> WriteBuffered(std::string_view bytes) {
    const off_t start = ::lseek(fd_, 0, SEEK_CUR);
    if (std::optional<int> failure = WriteAll(fd_, bytes)) return failure;
    // The disk starts on each piece at once rather than on the whole file
    // at the end; where it cannot, the end waits for it all.
    if (start >= 0) {
      ::sync_file_range(fd_, start, static_cast<off_t>(bytes.size()),
                        SYNC_FILE_RANGE_WRITE);
    }
    return std::nullopt;
  }

  int fd_;
  bool tried_direct_ = false;
  bool direct_ = false;
  std::unique_ptr<char, FreeStage> stage_;
  std::size_t staged_ = 0;
};

std::string ReadLink(const char* link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link, target.data(), target.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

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

// The part of a path up to and including its last separator; empty for a
// bare name, which lies in the current folder.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ---- Text ----------------------------------------------------------------

bool IsUtf8Codeset(std::string_view codeset) {
  std::string folded;
  for (char c : codeset) {
    if (c != '-' && c != '_') {
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return folded == "utf8";
}

// The character set of the terminal, as the C library's locale names it.
std::string TerminalCodeset() {
  const locale_t user =
      newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user != static_cast<locale_t>(nullptr)) {
    std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    return codeset;
  }
  // The locale is not installed: its name may still say the character set
  // ("pl_PL.UTF-8"); a name without one leaves the C library's default.
  const std::string name = posix::LocaleNameFor("LC_CTYPE");
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    return name.substr(dot + 1, name.find('@', dot) - dot - 1);
  }
  return "ANSI_X3.4-1968";
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

std::int32_t IcuLength(std::size_t length) {
  // ICU takes int32_t lengths, where -1 would mean "up to a NUL"; a longer
  // text is cut rather than read past its end.
  return static_cast<std::int32_t>(
      std::min<std::size_t>(length, std::numeric_limits<std::int32_t>::max()));
}

// Text for a terminal whose character set is not UTF-8; characters it lacks
// become '?'. Text that ICU cannot convert at all is passed on unchanged.
std::string EncodeForCodeset(std::string_view utf8,
                             const std::string& codeset) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(codeset.c_str(), &status));
  if (U_FAILURE(status)) return std::string(utf8);
  ucnv_setSubstChars(converter.get(), "?", 1, &status);

  std::u16string wide(utf8.size() + 1, u'\0');
  std::int32_t wide_length = 0;
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), IcuLength(wide.size()), &wide_length,
                       utf8.data(), IcuLength(utf8.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return std::string(utf8);

  std::string encoded(static_cast<std::size_t>(wide_length) * 4 + 16, '\0');
  status = U_ZERO_ERROR;
  const std::int32_t length = ucnv_fromUChars(
      converter.get(), encoded.data(), IcuLength(encoded.size()), wide.data(),
      wide_length, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

// ---- Collation -----------------------------------------------------------

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
};
using SetPtr = std::unique_ptr<USet, SetCloser>;

// The ASCII characters that the collation weighs by one primary weight of
// their own whatever stands around them, ranked by that weight. Ordering
// the start of a register line this way costs a table look-up per
// character instead of a key from the collator, the costliest step of
// ordering a million lines.
//
// A character qualifies when it does not expand into several weights, has
// a primary weight (a character ignored at that level, as controls are,
// does not), is no digit when digits are weighed as numbers, and takes no
// part in a contraction or a context of the collation (root's and the
// tailoring's alike) that could begin within a plain start, an all-ASCII
// start of a text: so none among the leading ASCII characters of such a
// string, unless that is one character before a non-ASCII one (the Polish
// "a" with a combining ogonek is "ą"), which as the last of a run the plain
// start leaves out. Within plain starts no context then applies, and the
// first character whose primary weight differs decides the order, as the
// first difference of primary weights does.
std::optional<Collator::AsciiRanks> PlainRanksOf(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  SetPtr contractions(uset_openEmpty());
  SetPtr expansions(uset_openEmpty());
  if (contractions == nullptr || expansions == nullptr) return std::nullopt;
  ucol_getContractionsAndExpansions(collator, contractions.get(),
                                    expansions.get(), /*addPrefixes=*/true,
                                    &status);
  const UColAttributeValue numeric =
      ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status);
  if (U_FAILURE(status)) return std::nullopt;

  std::array<bool, 128> plain{};
  for (UChar32 c = 0; c < 128; ++c) {
    plain[c] = !uset_contains(expansions.get(), c) &&
               !(numeric != UCOL_OFF && c >= '0' && c <= '9');
  }
  std::u16string text;
  for (std::int32_t i = 0; i < uset_getItemCount(contractions.get()); ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    text.assign(64, u'\0');
    status = U_ZERO_ERROR;
    std::int32_t length =
        uset_getItem(contractions.get(), i, &start, &end, text.data(),
                     static_cast<std::int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      text.assign(static_cast<std::size_t>(length), u'\0');
      status = U_ZERO_ERROR;
      length = uset_getItem(contractions.get(), i, &start, &end, text.data(),
                            static_cast<std::int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    if (length == 0) {
      // A range of single characters; none is expected, none is trusted.
      for (UChar32 c = std::max(start, 0); c <= std::min(end, 127); ++c)
        plain[c] = false;
      continue;
    }
    // Only the string's leading ASCII characters can meet a plain start,
    // which holds no other character; one alone before a non-ASCII
    // character is the last of a run, which the plain start leaves out.
    std::int32_t ascii = 0;
    while (ascii < length && text[ascii] < 128) ++ascii;
    if (ascii == 1 && length > 1) continue;
    for (std::int32_t k = 0; k < ascii; ++k) plain[text[k]] = false;
  }

  // The primary weight of each character is the part of its sort key
  // before the first level separator (byte 01).
  std::array<std::string, 128> primary;
  for (UChar32 c = 0; c < 128; ++c) {
    if (!plain[c]) continue;
    const UChar one = static_cast<UChar>(c);
    std::uint8_t key[64];
    const std::int32_t length =
        ucol_getSortKey(collator, &one, 1, key, sizeof key);
    std::int32_t separator = 0;
    while (separator < length && separator < std::int32_t{sizeof key} &&
           key[separator] != 1) {
      ++separator;
    }
    if (separator == 0 || separator >= length ||
        length > std::int32_t{sizeof key}) {
      plain[c] = false;
      continue;
    }
    primary[c].assign(reinterpret_cast<const char*>(key),
                      static_cast<std::size_t>(separator));
  }
  std::vector<int> order;
  for (int c = 0; c < 128; ++c)
    if (plain[c]) order.push_back(c);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return primary[a] < primary[b]; });
  Collator::AsciiRanks ranks{};
  std::uint8_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || primary[order[i]] != primary[order[i - 1]]) ++rank;
    ranks[order[i]] = rank;
  }

  // The collator itself must agree on every pair, also with a tie-breaking
  // text after each; should it not, no ranks are given at all.
  for (int a : order) {
    for (int b : order) {
      if (ranks[a] >= ranks[b]) continue;
      const char x[] = {static_cast<char>(a), 'z'};
      const char y[] = {static_cast<char>(b), 'a'};
      const UCollationResult result =
          ucol_strcollUTF8(collator, x, 2, y, 2, &status);
      if (U_FAILURE(status) || result != UCOL_LESS) return std::nullopt;
    }
  }
  return ranks;
}

class IcuCollator : public Collator {
 public:
  IcuCollator(CollatorPtr collator, std::optional<AsciiRanks> ranks)
      : collator_(std::move(collator)), ranks_(std::move(ranks)) {}

  int Compare(std::string_view a, std::string_view b) const override {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(collator_.get(), a.data(), IcuLength(a.size()),
                         b.data(), IcuLength(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b);
    return static_cast<int>(result);
  }

  // Keys are built part by part, so a short prefix costs only the few
  // characters it covers. Compare and the keys must agree, which ICU
  // promises for these incremental keys (they need not equal the keys of
  // ucol_getSortKey, so those are never used).
  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    constexpr std::size_t kPart = 256;
    UCharIterator iterator;
    uiter_setUTF8(&iterator, text.data(), IcuLength(text.size()));
    std::uint32_t state[2] = {0, 0};
    std::string key;
    while (key.size() < max_bytes) {
      const std::size_t wanted = std::min(max_bytes - key.size(), kPart);
      const std::size_t old_size = key.size();
      key.resize(old_size + wanted);
      UErrorCode status = U_ZERO_ERROR;
      const std::int32_t produced = ucol_nextSortKeyPart(
          collator_.get(), &iterator, state,
          reinterpret_cast<std::uint8_t*>(key.data() + old_size),
          static_cast<std::int32_t>(wanted), &status);
      if (U_FAILURE(status) || produced < 0) {
        key.resize(old_size);
        break;
      }
      key.resize(old_size + static_cast<std::size_t>(produced));
      if (static_cast<std::size_t>(produced) < wanted) break;
    }
    return key;
  }

  std::unique_ptr<Collator> Clone() const override {
    UErrorCode status = U_ZERO_ERROR;
#if U_ICU_VERSION_MAJOR_NUM >= 71
    CollatorPtr copy(ucol_clone(collator_.get(), &status));
#else
    CollatorPtr copy(
        ucol_safeClone(collator_.get(), nullptr, nullptr, &status));
#endif
    if (U_FAILURE(status) || copy == nullptr) {
      throw Error(std::string("Cannot copy the collation: ") +
                  u_errorName(status));
    }
    return std::make_unique<IcuCollator>(std::move(copy), ranks_);
  }

  const AsciiRanks* PlainRanks() const override {
    return ranks_ ? &*ranks_ : nullptr;
  }

 private:
  CollatorPtr collator_;
  std::optional<AsciiRanks> ranks_;
};

// ---- Time ----------------------------------------------------------------

// The offset from UTC in force at a Unix time, by the C library's zone
// (which follows TZ); nullopt where the C library cannot tell.
std::optional<std::int64_t> OffsetAtUnixTime(std::int64_t unix_seconds) {
  if (unix_seconds < std::numeric_limits<time_t>::min() ||
      unix_seconds > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  const time_t moment = static_cast<time_t>(unix_seconds);
  struct tm broken_down;
  if (::localtime_r(&moment, &broken_down) == nullptr) return std::nullopt;
  return broken_down.tm_gmtoff;
}

// The zone's answers are asked for a million dates that fall on a few
// thousand days, and the C library works each out afresh under a lock that
// every thread shares; so each thread keeps recent answers, for as long as
// TZ names the same zone. (Setting TZ to a value again gives back the same
// text, so the text's address tells the zone as well as the text would.)
class CLibraryZone : public TimeZone {
 public:
  WallMillis UtcToLocal(WallMillis utc) const override {
    constexpr std::size_t kKept = 4096;
    struct Kept {
      const char* zone_name = nullptr;
      bool known = false;
      WallMillis utc = 0;
      WallMillis local = 0;
    };
    thread_local std::vector<Kept> kept(kKept);
    const char* zone_name = std::getenv("TZ");
    Kept& answer =
        kept[static_cast<std::uint64_t>(utc) * 0x9E3779B97F4A7C15ull >> 52];
    if (answer.known && answer.utc == utc && answer.zone_name == zone_name)
      return answer.local;
    answer = {zone_name, true, utc, ComputeUtcToLocal(utc)};
    return answer.local;
  }

  // A wall-clock value was in force at the instants local - offset for
  // which that offset holds. The offsets near the value are those in force
  // within a little more than a day either side (no zone is further than
  // that from UTC), and each is kept only if it really holds at its
  // instant. None holds in the hour that the clocks skip; two hold in the
  // hour they repeat, where the later one, in force once the clocks are
  // back, is the standard offset and the smaller of the two.
  std::optional<std::int32_t> OffsetAtLocal(WallMillis local) const override {
    const std::int64_t local_seconds =
        FloorDiv(local, kMillisPerSecond) - kUnixEpochSeconds;
    const std::int64_t day = FloorDiv(local_seconds, kSecondsPerDay);
    std::optional<std::int64_t> standard;
    for (std::int64_t offset : OffsetsNearDay(day)) {
      if (OffsetAtUnixTime(local_seconds - offset) == offset &&
          (!standard || offset < *standard)) {
        standard = offset;
      }
    }
    if (!standard) return std::nullopt;
    return static_cast<std::int32_t>(*standard);
  }

 private:
  static WallMillis ComputeUtcToLocal(WallMillis utc) {
    const std::optional<std::int64_t> offset =
        OffsetAtUnixTime(FloorDiv(utc, kMillisPerSecond) - kUnixEpochSeconds);
    WallMillis local;
    if (!offset ||
        __builtin_add_overflow(utc, *offset * kMillisPerSecond, &local)) {
      return utc;
    }
    return local;
  }

  // The offsets in force at some instant from 27 hours before a local day
  // to 27 hours after it, probed hour by hour (every zone keeps an offset
  // far longer than that).
  static const std::vector<std::int64_t>& OffsetsNearDay(std::int64_t day) {
    constexpr std::size_t kKept = 8192;  // 22 years of days
    struct Kept {
      const char* zone_name = nullptr;
      bool known = false;
      std::int64_t day = 0;
      std::vector<std::int64_t> offsets;
    };
    thread_local std::vector<Kept> kept(kKept);
    const char* zone_name = std::getenv("TZ");
    Kept& near = kept[static_cast<std::uint64_t>(day) & (kKept - 1)];
    if (near.known && near.day == day && near.zone_name == zone_name)
      return near.offsets;
    near.offsets.clear();
    const std::int64_t start = day * kSecondsPerDay;
    for (std::int64_t hour = -27; hour <= 24 + 27; ++hour) {
      const std::optional<std::int64_t> offset =
          OffsetAtUnixTime(start + hour * 3600);
      if (offset && std::find(near.offsets.begin(), near.offsets.end(),
                              *offset) == near.offsets.end()) {
        near.offsets.push_back(*offset);
      }
    }
    near.zone_name = zone_name;
    near.day = day;
    near.known = true;
    return near.offsets;
  }
};

// ---- Memory --------------------------------------------------------------

// A county's run fills about a gigabyte of fresh memory, and on virtual
// machines (such as those it is built and tested on) the first touch of
// every 4 KiB page is a trap to the hypervisor that costs far more than the
// work done in the page: at that size the faults alone took seconds. 2 MiB
// pages take one fault where 512 small ones would. The kernel gives them
// only to ranges marked for them, so the C library's heap is made one such
// range: one heap for every thread (thread arenas would be fresh mappings
// again), never given back to the system part-way (a range grown again
// later would come back unmarked), big blocks carved from it rather than
// mapped on their own, and a stretch of address space claimed for it at
// once and marked. The claim costs no memory until it is touched; where it
// cannot be had (a limit on the address space), the heap works as usual.
void BackHeapWithHugePages() {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  constexpr std::size_t kMaxClaim = std::size_t{3} << 29;  // 1.5 GiB
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return;
  const std::size_t claim =
      std::min(kMaxClaim, static_cast<std::size_t>(pages) / 2 *
                              static_cast<std::size_t>(page_size));
  if (claim < 4 * kHugePage) return;
  // The top of the heap, claim included, stays below this threshold, so
  // free() never hands it back.
  static_assert(kMaxClaim < static_cast<std::size_t>(INT_MAX));
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  void* block = std::malloc(claim);
  if (block == nullptr) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + claim) & ~(kHugePage - 1);
  if (last > first) {
    // Without transparent huge pages the range simply keeps small ones.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  std::free(block);
}

// ---- The environment -----------------------------------------------------

class PosixEnv : public Env {
 public:
  PosixEnv() {
    BackHeapWithHugePages();
    // A console whose reader has gone (ankieta ... | head) must fail like
    // any other write, with a message and exit code 1; by default the
    // system would end the process on the spot with SIGPIPE instead.
    ::signal(SIGPIPE, SIG_IGN);
  }

  std::vector<std::string> Arguments(int argc, char** argv) const override {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
      if (argv[i] != nullptr && argv[i][0] != '\0') {
        arguments.emplace_back(argv[i]);
      }
    }
    return arguments;
  }

  // Without /proc the program's path is unknown; the folder is then empty
  // and the default names are looked up in the current folder.
  std::string ProgramFolder() const override {
    return FolderPart(ReadLink("/proc/self/exe"));
  }

  // When the current folder cannot be told (it was deleted), a relative
  // path stays relative: the system resolves it against that same folder.
  std::string FullPath(const std::string& path) const override {
    if (!path.empty() && path.front() == '/') return NormalizeLexically(path);
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return NormalizeLexically(path);
    return NormalizeLexically(current.native() + "/" + path);
  }

  bool FileExists(const std::string& path) const override {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
  }

  // Files are opened by the path as given, so that the kernel resolves it
  // exactly as FileExists did; the full path only names the file in
  // messages.
  std::string ReadFile(const std::string& path) const override {
    const std::string full_path = FullPath(path);
    // Non-blocking, so that opening a pipe with no writer cannot hang; a
    // pipe or device is refused below anyway.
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

    try {
      return ReadToEnd(file.get(), static_cast<std::size_t>(status.st_size),
                       full_path);
    } catch (const std::bad_alloc&) {
      throw CannotOpen(full_path, ENOMEM);
    }
  }

  void WriteFileAtomically(const std::string& path,
                           std::string_view bytes) const override {
    bool given = false;
    WriteFileAtomicallyInPieces(path, [&] {
      const std::string_view piece = given ? std::string_view() : bytes;
      given = true;
      return piece;
    });
  }

  void WriteFileAtomicallyInPieces(
      const std::string& path, const PieceSource& next_piece) const override {
    const std::string full_path = FullPath(path);
    const std::string target = CheckReplaceable(path, full_path);
    std::optional<struct stat> existing;
    if (struct stat status; ::stat(target.c_str(), &status) == 0) {
      existing = status;
    }

    TemporaryFile temporary;
    FileDescriptor file =
        CreateBeside(target, full_path, existing.has_value(), temporary);
    if (existing) KeepOwnerAndMode(file.get(), *existing);

    FileWriter writer(file.get());
    for (std::string_view piece = next_piece(); !piece.empty();
         piece = next_piece()) {
      if (std::optional<int> failure = writer.Write(piece)) {
        throw StreamWriteError(*failure);
      }
    }
    if (std::optional<int> failure = writer.Finish()) {
      throw StreamWriteError(*failure);
    }
    // The new file must be on the disk before it takes the old one's place,
    // or a crash could leave an empty file where the earlier one was. A
    // delayed write failure (a full disk on a network share) shows here.
    if (::fsync(file.get()) != 0 && errno != EINVAL && errno != EROFS) {
      throw StreamWriteError(errno);
    }
    if (!file.Close()) throw StreamWriteError(errno);

    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
      throw CannotCreate(full_path, errno);
    }
    temporary.Keep();
  }

  std::optional<SingleByteCodePage> LegacyCodePage() const override {
    return LegacyTable();
  }

  void WriteConsoleLine(std::string_view text) const override {
    std::string line;
    if (::isatty(STDOUT_FILENO)) {
      static const std::string codeset = TerminalCodeset();
      line = IsUtf8Codeset(codeset) ? std::string(text)
                                    : EncodeForCodeset(text, codeset);
    } else {
      line = posix::EncodeSingleByte(text, LegacyTable());
    }
    line += "\r\n";
    if (std::optional<int> failure = WriteAll(STDOUT_FILENO, line)) {
      throw StreamWriteError(*failure);
    }
  }

  std::unique_ptr<Collator> NewCollator() const override {
    return posix::NewIcuCollator(
        posix::CollationLocaleOf(posix::LocaleNameFor("LC_COLLATE")));
  }

  const TimeZone& LocalZone() const override { return zone_; }

  std::int32_t Today() const override {
    const time_t now = ::time(nullptr);
    const std::int64_t offset = OffsetAtUnixTime(now).value_or(0);
    return static_cast<std::int32_t>(
        FloorDiv(static_cast<std::int64_t>(now) + offset, kSecondsPerDay) +
        kUnixEpochDay);
  }

 private:
  // The locale of the process does not change while it runs; the table is
  // built once.
  static const SingleByteCodePage& LegacyTable() {
    static const SingleByteCodePage table = posix::CodePageTable(
        posix::LegacyCodePageOfLocale(posix::LocaleNameFor("LC_CTYPE")));
    return table;
  }

  static std::string ReadToEnd(int fd, std::size_t expected_size,
                               const std::string& full_path) {
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    constexpr std::size_t kGrowth = std::size_t{1} << 16;
    // One byte more than the file's size, so that its end is seen without
    // growing the buffer; a file that grows while it is read is taken
    // whole, one that shrinks up to its new end. A quarter more room, never
    // touched unless used, lets the legacy text be decoded to UTF-8 where
    // it lies: Polish letters take two bytes there.
    //
    // The file is read a few megabytes at a time, and each part read is let
    // go from the system's file cache at once (only a hint; a system that
    // ignores it reads the same): an export is read once, its hundreds of
    // megabytes need not crowd the cache, and the memory its cached part
    // held can take the buffer's next part.
    constexpr std::size_t kStep = std::size_t{8} << 20;
    std::string bytes;
    bytes.reserve(expected_size + expected_size / 4 + 64);
    std::size_t used = 0;
    for (;;) {
      if (used == bytes.size()) {
        const std::size_t step = used <= expected_size
                                     ? std::min(kStep, expected_size + 1 - used)
                                     : std::max(bytes.size() / 2, kGrowth);
        bytes.resize(used + step);
      }
      const ssize_t count = ::read(fd, bytes.data() + used,
                                   std::min(bytes.size() - used, kMaxChunk));
      if (count < 0) {
        if (errno == EINTR) continue;
        throw CannotOpen(full_path, errno);
      }
      if (count == 0) break;
      ::posix_fadvise(fd, static_cast<off_t>(used), static_cast<off_t>(count),
                      POSIX_FADV_DONTNEED);
      used += static_cast<std::size_t>(count);
    }
    bytes.resize(used);
    return bytes;
  }

  // Checks that the file at path may be replaced and returns the path of
  // the file to replace: a link is followed, so that the file it points to
  // gets the new content and the link stays a link.
  static std::string CheckReplaceable(const std::string& path,
                                      const std::string& full_path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return path;  // A new file.
    if (S_ISDIR(status.st_mode)) throw CannotCreate(full_path, EISDIR);
    // A device or pipe cannot be replaced by a file without harm.
    if (!S_ISREG(status.st_mode)) throw CannotCreate(full_path, EINVAL);
    // The permission bits are read explicitly: the administrator passes
    // every access check, yet a file without write permission is meant to
    // stay as it is.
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

  // Creates a new, empty file with a fresh name in the target's folder (the
  // same file system, so that it can take the target's place in one step).
  // A new output gets the permissions of any newly created file (0666 less
  // the umask); one that replaces a file gets that file's mode afterwards.
  static FileDescriptor CreateBeside(const std::string& target,
                                     const std::string& full_path,
                                     bool replacing, TemporaryFile& temporary) {
    const std::string folder = FolderPart(target);
    std::mt19937_64 random(
        static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32));
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[17];
      std::snprintf(suffix, sizeof suffix, "%016llx",
                    static_cast<unsigned long long>(random()));
      std::string name = folder + ".ankieta-" + suffix + ".tmp";
      const int fd = ::open(name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                            replacing ? 0600 : 0666);
      if (fd >= 0) {
        temporary.Set(std::move(name));
        return FileDescriptor(fd);
      }
      if (errno != EEXIST) throw CannotCreate(full_path, errno);
    }
    throw CannotCreate(full_path, EEXIST);
  }

  // Replacing a file should not change who may read it. Done as far as the
  // process may; a file it cannot give away simply stays its own.
  static void KeepOwnerAndMode(int fd, const struct stat& existing) {
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      // Not the owner's to give: the new file stays the writer's.
    }
    if (::fchmod(fd, existing.st_mode & 0777) != 0) {
      // Keeps the mode it was created with.
    }
  }

  CLibraryZone zone_;
};

}  // namespace

Env& Env::Default() {
  static PosixEnv env;
  return env;
}

// ---- Locale-dependent pieces ---------------------------------------------

namespace posix {

std::string LocaleNameFor(const char* category_variable) {
  for (const char* variable : {"LC_ALL", category_variable, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

int LegacyCodePageOfLocale(std::string_view locale_name) {
  const std::string_view language =
      locale_name.substr(0, locale_name.find_first_of("_.@"));
  static constexpr struct {
    std::string_view language;
    int code_page;
  } kCodePages[] = {
      {"pl", 1250}, {"cs", 1250}, {"sk", 1250}, {"hu", 1250}, {"hr", 1250},
      {"sl", 1250}, {"ro", 1250}, {"sq", 1250}, {"bs", 1250}, {"ru", 1251},
      {"uk", 1251}, {"bg", 1251}, {"be", 1251}, {"sr", 1251}, {"mk", 1251},
      {"kk", 1251}, {"ky", 1251}, {"tt", 1251}, {"mn", 1251}, {"el", 1253},
      {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256},
      {"ur", 1256}, {"et", 1257}, {"lt", 1257}, {"lv", 1257}, {"vi", 1258},
      {"th", 874},
  };
  for (const auto& entry : kCodePages) {
    if (entry.language == language) return entry.code_page;
  }
  return 1252;
}

std::string CollationLocaleOf(std::string_view locale_name) {
  const std::string_view base =
      locale_name.substr(0, locale_name.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return std::string();
  return std::string(base);
}

SingleByteCodePage CodePageTable(int code_page) {
  SingleByteCodePage table;
  const std::string name = "windows-" + std::to_string(code_page);
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name.c_str(), &status));
  // Byte by byte with the stop callback, so that ICU's substitute for an
  // undefined byte is never mistaken for a character of the page.
  if (U_SUCCESS(status)) {
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr,
                        nullptr, nullptr, &status);
  }
  for (int byte = 0; byte < 256; ++byte) {
    // Windows decodes a byte its page leaves open in the C1 range as the
    // control character of the same value; elsewhere there is no such
    // character, and the byte reads as U+FFFD.
    char32_t character =
        (byte >= 0x80 && byte < 0xA0) ? char32_t(byte) : char32_t{0xFFFD};
    if (U_SUCCESS(status)) {
      const char input = static_cast<char>(byte);
      UChar output[2];
      UErrorCode byte_status = U_ZERO_ERROR;
      ucnv_resetToUnicode(converter.get());
      const std::int32_t length =
          ucnv_toUChars(converter.get(), output, 2, &input, 1, &byte_status);
      if (U_SUCCESS(byte_status) && length == 1) character = output[0];
    } else if (byte < 0x80 || byte >= 0xA0) {
      // No ICU data for the page: Latin-1, the common ground of them all.
      character = static_cast<char32_t>(byte);
    }
    table[static_cast<std::size_t>(byte)] = character;
  }
  return table;
}

std::string EncodeSingleByte(std::string_view utf8,
                             const SingleByteCodePage& code_page) {
  std::vector<std::pair<char32_t, unsigned char>> reverse;
  reverse.reserve(code_page.size());
  for (std::size_t byte = 0; byte < code_page.size(); ++byte) {
    if (code_page[byte] != 0xFFFD) {
      reverse.emplace_back(code_page[byte], static_cast<unsigned char>(byte));
    }
  }
  // Where two bytes give one character, the lower byte is written.
  std::stable_sort(
      reverse.begin(), reverse.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::size_t length = utf8.size();
  std::string encoded;
  encoded.reserve(length);
  std::size_t i = 0;
  while (i < length) {
    UChar32 character;
    U8_NEXT(bytes, i, length, character);
    char out = '?';
    if (character >= 0) {
      const auto found = std::lower_bound(
          reverse.begin(), reverse.end(), static_cast<char32_t>(character),
          [](const auto& entry, char32_t c) { return entry.first < c; });
      if (found != reverse.end() &&
          found->first == static_cast<char32_t>(character)) {
        out = static_cast<char>(found->second);
      }
    }
    encoded += out;
  }
  return encoded;
}

std::unique_ptr<Collator> NewIcuCollator(const std::string& icu_locale) {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(icu_locale.c_str(), &status));
  if (U_FAILURE(status) || collator == nullptr) {
    throw Error("Cannot open the collation of locale \"" + icu_locale +
                "\": " + u_errorName(status));
  }
  // Case is the tertiary difference; accents, the secondary one, count.
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  // Working out the ranks reads all of the collation's contractions, some
  // milliseconds; a locale's collators are alike, so they are worked out
  // once per locale for the life of the process.
  static std::mutex mutex;
  static std::map<std::string, std::optional<Collator::AsciiRanks>> known;
  std::optional<Collator::AsciiRanks> ranks;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = known.find(icu_locale);
    ranks = found != known.end()
                ? found->second
                : known.emplace(icu_locale, PlainRanksOf(collator.get()))
                      .first->second;
  }
  return std::make_unique<IcuCollator>(std::move(collator), std::move(ranks));
}

}  // namespace posix
}  // namespace ankieta
