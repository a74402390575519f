#ifndef ANKIETA_PLATFORM_PLATFORM_H_
#define ANKIETA_PLATFORM_PLATFORM_H_

// The seam between the portable core and the operating system.
//
// The core works on UTF-8 std::string text and never touches the clock, the
// locale, the environment or a file handle directly: it asks an Env. Exactly
// one implementation is linked into the program (posix.cpp on Linux,
// win32.cpp on Windows); tests hand the core an EnvWrapper that fixes
// today's date, the time zone or the collation.
//
// Every failure is raised as ankieta::Error with a message in the form the
// users see (see each function).
//
// The core works on several threads at once, so an Env and the TimeZone it
// gives must serve calls from several threads at a time (a Collator need
// not: each thread gets its own).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace ankieta {

// Milliseconds since 1899-12-30 00:00, the epoch of TDateTime. Whole-number
// milliseconds keep date arithmetic exact; TDateTime (days as a double) is
// only the outward form.
using WallMillis = std::int64_t;

// The rules of the machine's local time zone, daylight saving included.
class TimeZone {
 public:
  virtual ~TimeZone() = default;

  // The local wall-clock value of a UTC wall-clock value: the standard
  // offset is added, and the daylight-saving shift as well when the result
  // lies in daylight saving time (or in the hour that it skips).
  virtual WallMillis UtcToLocal(WallMillis utc) const = 0;

  // The offset from UTC, in whole seconds, in force at a local wall-clock
  // value. In the hour that occurs twice when daylight saving ends, the
  // standard offset. std::nullopt in the hour that daylight saving skips.
  virtual std::optional<std::int32_t> OffsetAtLocal(WallMillis local) const = 0;
};

// Case-insensitive, locale-aware comparison of UTF-8 texts: the order and
// the equality of the unused-operat lines. Not thread-safe; Clone() gives an
// independent collator with the same rules for use on another thread.
class Collator {
 public:
  virtual ~Collator() = default;

  // Negative, zero or positive as a sorts before, equal to, or after b.
  virtual int Compare(std::string_view a, std::string_view b) const = 0;

  // The first max_bytes bytes of the text's sort key (the whole key when it
  // is shorter). Keys of two texts compare with memcmp (shorter prefix
  // first) as Compare compares the texts; texts that Compare finds equal
  // have equal keys. Prefixes of different lengths limit what is decided:
  // two prefixes that differ within their common length decide the order.
  virtual std::string SortKeyPrefix(std::string_view text,
                                    std::size_t max_bytes) const = 0;

  std::string SortKey(std::string_view text) const {
    return SortKeyPrefix(text, static_cast<std::size_t>(-1));
  }

  // Ranks that order texts starting with plain ASCII without the cost of a
  // key, when the collation can vouch for them. A character of rank 0 is
  // not plain. The plain start of a text is its longest leading run of
  // plain characters, less the run's last character when a non-ASCII
  // character follows the run (a combining accent may join that one). When
  // the plain starts of two texts first differ in rank at some place within
  // both, Compare orders the texts as those two ranks are ordered; equal
  // ranks decide nothing. nullptr when the collation gives no such ranks.
  using AsciiRanks = std::array<std::uint8_t, 128>;
  virtual const AsciiRanks* PlainRanks() const { return nullptr; }

  // The length of text's plain start by ranks, as far as its first limit
  // characters tell.
  static std::size_t PlainStart(const AsciiRanks& ranks, std::string_view text,
                                std::size_t limit = std::string_view::npos) {
    const std::size_t end = std::min(text.size(), limit);
    std::size_t run = 0;
    while (run < end && static_cast<unsigned char>(text[run]) < 0x80 &&
           ranks[static_cast<unsigned char>(text[run])] != 0) {
      ++run;
    }
    if (run > 0 && run < text.size() &&
        static_cast<unsigned char>(text[run]) >= 0x80) {
      --run;
    }
    return run;
  }

  // The order of two texts as the rank rule above gives it: -1 or 1 by the
  // first difference of rank within both plain starts, 0 where there is
  // none (the ranks decide nothing then).
  static int RankOrder(const AsciiRanks& ranks, std::string_view a,
                       std::string_view b) {
    const std::size_t common =
        std::min(PlainStart(ranks, a), PlainStart(ranks, b));
    for (std::size_t i = 0; i < common; ++i) {
      const std::uint8_t x = ranks[static_cast<unsigned char>(a[i])];
      const std::uint8_t y = ranks[static_cast<unsigned char>(b[i])];
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }

  virtual std::unique_ptr<Collator> Clone() const = 0;
};

// What tells whether the program's console window is its own: a window
// opened for the program alone (started from Explorer, a shortcut or the Run
// dialog) closes the moment the program ends, with its last lines unread.
struct ConsoleFacts {
  // Processes attached to the program's console, the program included; 0
  // when the program has no console.
  std::uint32_t processes = 0;
  // Standard input reads from that console (it is not redirected).
  bool input_is_console = false;
  // Standard output writes to that console (it is not redirected).
  bool output_is_console = false;
  // The console is on a desktop a user can see: not that of a service or of
  // a task run while no one is logged on.
  bool visible = false;
};

// The 256 characters of a single-byte code page, indexed by byte value.
using SingleByteCodePage = std::array<char32_t, 256>;

// The bytes of a file as read, held for as long as this object lives.
class FileContents {
 public:
  virtual ~FileContents() = default;
  virtual std::string_view bytes() const = 0;
};

// Contents held in memory.
class StringContents : public FileContents {
 public:
  explicit StringContents(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string_view bytes() const override { return bytes_; }

 private:
  std::string bytes_;
};

// A file being written that takes the place of the file at its path only
// once it is complete: the bytes go to a new file beside the target, which
// Commit then puts in the target's place in one step. A failure, or the
// object's end without Commit, leaves any earlier file as it was and no
// partial file behind. Where the system can, the new file is one it
// discards itself should the process die before the commit, killed
// outright included.
class ReplacingFile {
 public:
  virtual ~ReplacingFile() = default;

  // Writes bytes after those appended before. Raises Error("Stream write
  // error") or Error("Stream write error: <os text>") when the system refuses
  // the write.
  virtual void Append(std::string_view bytes) = 0;

  // Makes sure everything is on the disk and puts the file in place. Raises
  // the Stream write error when the last writes fail, and Error("Cannot
  // create file \"<full path>\". <os text>") when the file cannot take the
  // target's place.
  virtual void Commit() = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The real environment of the running process. Only main asks for it.
  static Env& Default();

  // ---- Process -----------------------------------------------------------

  // The command-line arguments as UTF-8, without the program name; empty
  // arguments are dropped (they take no position). argc/argv are those of
  // main; a platform may read its own command line instead.
  virtual std::vector<std::string> Arguments(int argc, char** argv) const = 0;

  // The folder of the running program with its trailing separator (cut
  // after the last path separator of the program's full path), or empty when
  // the path holds none.
  virtual std::string ProgramFolder() const = 0;

  // ---- File system -------------------------------------------------------

  // The platform's full-path rule: makes a path absolute against the current
  // folder and resolves "." and ".." lexically, unifying separators. Links
  // are not resolved. Never fails for a valid path text.
  virtual std::string FullPath(const std::string& path) const = 0;

  // True only for an existing file that is not a folder; links are followed.
  virtual bool FileExists(const std::string& path) const = 0;

  // All bytes of a file, opened read-only while other programs may read but
  // not write it. A platform may map a large file rather than copy it; the
  // file is then held so until the contents are released, and other
  // programs still may not change it meanwhile. Raises Error("Cannot open
  // file \"<full path>\". <os text>").
  virtual std::unique_ptr<FileContents> ReadFile(
      const std::string& path) const = 0;

  // Starts replacing the file at path (relative names land in the current
  // folder). An existing file that is read-only (by its permission bits or
  // attribute, even for an administrator) is refused. Raises
  // Error("Cannot create file \"<full path>\". <os text>") when the new file
  // cannot be created.
  virtual std::unique_ptr<ReplacingFile> NewReplacingFile(
      const std::string& path) const = 0;

  // ---- Text --------------------------------------------------------------

  // The legacy (ANSI) code page in which the inputs are decoded, as a table;
  // std::nullopt when the legacy code page is UTF-8 itself. Undefined bytes
  // map to the character the platform's own conversion gives them.
  virtual std::optional<SingleByteCodePage> LegacyCodePage() const = 0;

  // Writes one line of UTF-8 text to standard output followed by CR LF:
  // in the console's output code page when standard output is a console, in
  // the legacy code page when it is redirected; unmappable characters become
  // the conversion's replacement character. Raises Error when the write fails.
  virtual void WriteConsoleLine(std::string_view text) const = 0;

  // ---- Console window ----------------------------------------------------

  // The facts about the program's console as they are now. On Linux the
  // terminal always belongs to whoever started the program: no console.
  virtual ConsoleFacts ConsoleWindow() const = 0;

  // Waits until the user presses Enter on standard input (keys pressed
  // before the call do not count) or the input ends. When the user closes
  // the console window instead, or interrupts the wait, the process ends
  // there with exit_code. Never raises; a failing read ends the wait.
  virtual void WaitForEnter(int exit_code) const = 0;

  // ---- Locale and time ---------------------------------------------------

  // The case-insensitive collation of the user's locale.
  virtual std::unique_ptr<Collator> NewCollator() const = 0;

  // The local time zone's rules.
  virtual const TimeZone& LocalZone() const = 0;

  // Today's local calendar date as whole days since 1899-12-30.
  virtual std::int32_t Today() const = 0;

  // ---- Processors --------------------------------------------------------

  // How many processor cores the process may run on (at least 1): those of
  // its affinity, so that a run started on a few cores keeps to them.
  virtual unsigned ProcessorCount() const = 0;
};

// Forwards every call to another Env; tests derive from it and override the
// few services they fix (today's date, the zone, the collation).
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(const Env& target) : target_(target) {}

  std::vector<std::string> Arguments(int argc, char** argv) const override {
    return target_.Arguments(argc, argv);
  }
  std::string ProgramFolder() const override { return target_.ProgramFolder(); }
  std::string FullPath(const std::string& path) const override {
    return target_.FullPath(path);
  }
  bool FileExists(const std::string& path) const override {
    return target_.FileExists(path);
  }
  std::unique_ptr<FileContents> ReadFile(
      const std::string& path) const override {
    return target_.ReadFile(path);
  }
  std::unique_ptr<ReplacingFile> NewReplacingFile(
      const std::string& path) const override {
    return target_.NewReplacingFile(path);
  }
  std::optional<SingleByteCodePage> LegacyCodePage() const override {
    return target_.LegacyCodePage();
  }
  void WriteConsoleLine(std::string_view text) const override {
    target_.WriteConsoleLine(text);
  }
  ConsoleFacts ConsoleWindow() const override {
    return target_.ConsoleWindow();
  }
  void WaitForEnter(int exit_code) const override {
    target_.WaitForEnter(exit_code);
  }
  std::unique_ptr<Collator> NewCollator() const override {
    return target_.NewCollator();
  }
  const TimeZone& LocalZone() const override { return target_.LocalZone(); }
  std::int32_t Today() const override { return target_.Today(); }
  unsigned ProcessorCount() const override { return target_.ProcessorCount(); }

 private:
  const Env& target_;
};

// The process-wide settings of a run of the program, made by main before
// anything else and by nothing else, so that tests and fuzzers keep the
// platform's defaults. On Linux the heap is one for all threads and never
// given back part-way (a county's run fills about half a gigabyte of fresh
// memory) and a console whose reader has gone fails a write instead of
// ending the process. A run that
// is interrupted ends at once without "Gotowe." and leaves no temporary
// file behind; each output stays the earlier file or the complete new one.
// On Linux that is SIGINT, SIGTERM or SIGHUP (Ctrl+C, a request to stop,
// the terminal closed), and the run ends by the signal itself, so that a
// shell gives exit code 128 plus its number. On Windows it is Ctrl+C,
// Ctrl+Break, the console window closed, logoff and shutdown, and the run
// ends with STATUS_CONTROL_C_EXIT (0xC000013A), as Ctrl+C ends a console
// program.
void PrepareProcess();

}  // namespace ankieta

#endif  // ANKIETA_PLATFORM_PLATFORM_H_
