#ifndef ANKIETA_TESTS_SUPPORT_MEMORY_ENV_H_
#define ANKIETA_TESTS_SUPPORT_MEMORY_ENV_H_

// The one fake of the platform seam, shared by the unit tests and the
// fuzzers: an Env held in memory. Inputs are served from a map of files,
// outputs and console lines are recorded instead of written, today is
// fixed, the console is none unless a test gives its facts (waits for
// Enter are recorded), and any failure can be asked for. The code page is
// Windows-1250 (the office's) unless a test sets another; the zone and the
// collation are the process's own (Europe/Warsaw and Polish under the test
// commands) unless a test sets its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace ankieta::testing {

// Windows-1250, written out apart from the platforms' own tables: the bytes
// the platforms leave undefined (81, 83, 88, 90, 98) decode to the C1
// control of the same value, as Windows decodes them.
const SingleByteCodePage& Cp1250();

// 2024-05-02, the today of every test unless it sets another.
inline constexpr std::int32_t kTestToday = 45414;

class MemoryEnv : public EnvWrapper {
 public:
  MemoryEnv();
  ~MemoryEnv() override;

  // ---- What the test sets ------------------------------------------------

  // The files that can be read, by path exactly as given.
  std::map<std::string, std::string> files;

  void SetToday(std::int32_t today) { today_ = today; }
  // nullopt: the legacy code page is UTF-8 itself.
  void SetCodePage(std::optional<SingleByteCodePage> code_page) {
    code_page_ = std::move(code_page);
  }
  // The console as the program would find it; by default it has none.
  ConsoleFacts console_facts;
  // The zone and the collation serve for the life of this object; they
  // must outlive it.
  void SetZone(const TimeZone& zone) { zone_ = &zone; }
  void SetCollator(const Collator& collator) { collator_ = &collator; }

  // ---- Failures on demand ------------------------------------------------

  // The next count reads fail, as a file held open for writing by another
  // program does (a negative count: every read).
  void FailReads(int count) { failing_reads_ = count; }
  // Creating the file of this name fails with "Cannot create file".
  void FailCreating(std::string path) { failing_create_ = std::move(path); }
  // The write of this name fails with "Stream write error" at its append
  // number `append` (counted from 1): the appends before it are kept.
  void FailWriting(std::string path, int append) {
    failing_write_ = std::move(path);
    failing_append_ = append;
  }
  // Console lines fail from the line number `line` on (counted from 1).
  void FailConsoleFrom(int line) { failing_console_line_ = line; }

  // ---- What the code under test did --------------------------------------

  // Files put in place, by path as given. (Files may be written from
  // several threads: what is recorded here is kept under a lock.)
  mutable std::map<std::string, std::string> written;
  // The bytes of every append of a file, as they came, by path.
  mutable std::map<std::string, std::vector<std::string>> appends;
  mutable std::vector<std::string> console;
  // The exit code of every wait for Enter, with the console lines written
  // before it (console.size() at the wait).
  struct Wait {
    int exit_code;
    std::size_t lines_before;
  };
  mutable std::vector<Wait> waits;
  // Counted from any thread (the run reads on two at once).
  mutable std::atomic<int> reads = 0;
  mutable std::atomic<int> today_calls = 0;

  // ---- The seam ----------------------------------------------------------

  std::unique_ptr<FileContents> ReadFile(
      const std::string& path) const override;
  bool FileExists(const std::string& path) const override;
  std::unique_ptr<ReplacingFile> NewReplacingFile(
      const std::string& path) const override;
  std::optional<SingleByteCodePage> LegacyCodePage() const override {
    return code_page_;
  }
  void WriteConsoleLine(std::string_view text) const override;
  ConsoleFacts ConsoleWindow() const override { return console_facts; }
  void WaitForEnter(int exit_code) const override {
    waits.push_back({exit_code, console.size()});
  }
  std::unique_ptr<Collator> NewCollator() const override;
  const TimeZone& LocalZone() const override;
  std::int32_t Today() const override {
    ++today_calls;
    return today_;
  }
  // More workers than a small machine has cores, so that every test that
  // runs the core takes its many-worker paths.
  unsigned processors = 8;
  unsigned ProcessorCount() const override { return processors; }

 private:
  friend class MemoryFile;

  std::int32_t today_ = kTestToday;
  std::optional<SingleByteCodePage> code_page_ = Cp1250();
  const TimeZone* zone_ = nullptr;
  const Collator* collator_ = nullptr;
  mutable std::atomic<int> failing_reads_ = 0;
  std::string failing_create_;
  std::string failing_write_;
  int failing_append_ = 0;
  int failing_console_line_ = 0;
  // Held while written or appends change.
  mutable std::mutex files_mutex_;
};

}  // namespace ankieta::testing

#endif  // ANKIETA_TESTS_SUPPORT_MEMORY_ENV_H_
