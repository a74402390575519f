#ifndef ANKIETA_PLATFORM_POSIX_ENV_H_
#define ANKIETA_PLATFORM_POSIX_ENV_H_

// What the files of the Linux Env give each other, one concern per file,
// and what the platform tests check directly (the locale-dependent pieces
// for any locale). Linux builds only; the rest of the program reaches all
// of it through Env.

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace ankieta::posix {

// ICU takes int32_t lengths, where -1 would mean "up to a NUL"; a longer
// text is cut rather than read past its end.
inline std::int32_t IcuLength(std::size_t length) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(length, std::numeric_limits<std::int32_t>::max()));
}

// ---- Files (posix_files.cpp) -----------------------------------------------

// The system's description of an errno value, always in English.
std::string OsText(int errnum);

// Writes all bytes to a descriptor, resuming after signals and partial
// writes. The errno of a failure (0 when the system gave none), or nullopt.
std::optional<int> WriteAll(int fd, std::string_view bytes);

// The folder part of a path, up to and including its last '/'; empty for a
// bare name.
std::string FolderPart(const std::string& path);

// The full-path rule: absolute against the current folder, "." and ".."
// resolved lexically.
std::string FullPath(const std::string& path);
bool FileExists(const std::string& path);
std::unique_ptr<FileContents> ReadFile(const std::string& path);

// How the new file of a ReplacingFile is made: without a name until its
// commit where the file system can make one so (then a run killed outright
// leaves nothing behind), or under a name of its own from the start, as
// every file system can.
enum class NewFileKind { kUnnamedWherePossible, kNamed };
std::unique_ptr<ReplacingFile> NewReplacingFile(
    const std::string& path,
    NewFileKind kind = NewFileKind::kUnnamedWherePossible);

// ---- Interrupts (posix_interrupts.cpp) -------------------------------------

// Makes SIGINT, SIGTERM and SIGHUP first remove the temporary files listed
// by NamingStep::List and then end the process as the signal would have
// without it. A signal that the process ignores stays ignored. Called by
// PrepareProcess alone.
void RemoveTemporariesOnInterrupt();

// A step that names a temporary file, lists or unlists it, puts it in
// place or removes it: while it lasts the interrupt signals wait on this
// thread and no interrupt's handler runs on another, so that an interrupt
// finds no name of a temporary file that is not listed. Keep it to a few
// system calls; once an interrupt's handler has begun, none starts again.
class NamingStep {
 public:
  NamingStep();
  ~NamingStep();
  NamingStep(const NamingStep&) = delete;
  NamingStep& operator=(const NamingStep&) = delete;

  // Lists the path of a temporary file (full, or relative to the current
  // folder, which the run never changes) for an interrupt to remove.
  // Returns the slot to unlist it by, or -1 when the list is full or the
  // path too long: an interrupt then leaves that file.
  int List(const std::string& path) const;
  // Takes a slot that List gave off the list; -1 does nothing.
  void Unlist(int slot) const;

 private:
  sigset_t saved_mask_;
};

// ---- Writing past the file cache (posix_direct_writer.cpp) -----------------

// Writes a file's bytes in order, a large file past the page cache (see
// the .cpp file for why).
class DirectWriter {
 public:
  explicit DirectWriter(int fd) : fd_(fd) {}

  // The errno of a failed write, if any.
  std::optional<int> Write(std::string_view bytes);
  // Writes what is still held; then the file is complete.
  std::optional<int> Finish();

 private:
  struct FreeStage {
    void operator()(char* stage) const;
  };

  void StartDirect();
  void StopDirect();
  std::optional<int> FlushStage();
  std::optional<int> WriteBuffered(std::string_view bytes);
  std::optional<int> WriteStagedBuffered();
  void StartSync();
  // Takes the result of the helper's sync, which must be there or coming.
  void TakeSync();
  // Waits for the helper's sync; the file's failure, if any.
  std::optional<int> WaitForSync();

  int fd_;
  bool tried_stage_ = false;   // whether the stage has been asked for
  bool tried_direct_ = false;  // whether a whole block has been staged
  bool direct_ = false;
  std::unique_ptr<char, FreeStage> stage_;  // one aligned block
  std::size_t staged_ = 0;
  std::size_t blocks_since_sync_ = 0;  // written direct since the last sync
  int sync_failure_ = 0;               // a failure a sync has told of, else 0
  // The helper's sync of the blocks written so far, giving its errno or 0.
  // Declared last, so that it is waited for before the rest goes.
  std::future<int> sync_;
};

// ---- Locale names and code pages (posix_code_pages.cpp) --------------------

// The locale name the process uses for a category: the first non-empty of
// the variables LC_ALL, category_variable (such as "LC_CTYPE") and LANG,
// or "C" when all three are unset or empty.
std::string LocaleNameFor(const char* category_variable);

// The Windows ANSI code page of a POSIX locale name's language
// ("pl_PL.UTF-8" -> 1250, "ru_RU" -> 1251); 1252 for C, POSIX and every
// language without a code page of its own.
int LegacyCodePageOfLocale(std::string_view locale_name);

// The 256 characters of Windows code page code_page (874 or 1250 to 1258).
// A byte the code page leaves undefined maps to the C1 control character of
// the same value when it lies in 0x80-0x9F, and to U+FFFD otherwise.
SingleByteCodePage CodePageTable(int code_page);

// The table of the process's legacy code page, built once.
const SingleByteCodePage& LegacyCodePage();

// Encodes UTF-8 text in a single-byte code page. A character that the page
// lacks, and every ill-formed UTF-8 sequence, becomes '?'.
std::string EncodeSingleByte(std::string_view utf8,
                             const SingleByteCodePage& code_page);

// Text for a terminal of a character set ICU knows by name (not UTF-8);
// characters it lacks become '?'. Text ICU cannot convert stays as it is.
std::string EncodeForCodeset(std::string_view utf8, const std::string& codeset);

// ---- Console (posix_console.cpp) -------------------------------------------

void WriteConsoleLine(std::string_view text);

// Reads standard input up to the end of a line or of the input.
void WaitForEnter();

// ---- Collation (posix_collation.cpp) ---------------------------------------

// The ICU locale of a POSIX locale name: codeset and modifier dropped
// ("pl_PL.UTF-8@euro" -> "pl_PL"); "" (ICU's root collation) for C and
// POSIX.
std::string CollationLocaleOf(std::string_view locale_name);

// A collator for an ICU locale name ("pl_PL"; "" for the root collation)
// with case ignored and accents significant. Raises Error when ICU has no
// collation data at all.
std::unique_ptr<Collator> NewIcuCollator(const std::string& icu_locale);

// ---- Time (posix_time_zone.cpp) --------------------------------------------

// The zone of the C library, which follows TZ.
const TimeZone& LocalZone();
std::int32_t Today();

// ---- Memory (posix_heap.cpp) -----------------------------------------------

void PrepareHeap();

}  // namespace ankieta::posix

#endif  // ANKIETA_PLATFORM_POSIX_ENV_H_
