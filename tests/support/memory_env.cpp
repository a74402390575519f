/*
 * Stands in for files and console in memory: reads are answered from a map the test fills, and
 * writes and console lines go into containers it inspects afterwards. A file opened for writing
 * logs each append in the environment at once but gathers its bytes privately, and the whole text
 * reaches the written files on Commit. Thresholds set beforehand make a chosen read, creation,
 * append or console line throw. The collator and the zone fall back to the wrapped default
 * environment when the test sets none.
 */
#include "memory_env.h"

#include <utility>

namespace ankieta::testing {

const SingleByteCodePage& Cp1250() {
  static const SingleByteCodePage table = [] {
    // The upper half, from Windows' published table; the lower half is
    // ASCII. Eight to a line, as the published table sets them out.
    // clang-format off
    static constexpr char32_t kUpper[128] = {
      0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
      0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88-8F
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
      0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98-9F
      0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0-A7
      0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8-AF
      0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0-B7
      0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8-BF
      0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0-C7
      0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8-CF
      0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0-D7
      0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8-DF
      0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0-E7
      0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8-EF
      0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0-F7
      0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8-FF
    };
    // clang-format on
    SingleByteCodePage codes{};
    for (int i = 0; i < 128; ++i) codes[i] = static_cast<char32_t>(i);
    // Byte 128 + i takes entry i of the table, so byte 0xB9 (185) takes entry 57, 0x0105.
    for (int i = 0; i < 128; ++i) codes[128 + i] = kUpper[i];
    return codes;
  }();
  return table;
}

// A file being written, kept in memory: put among the written files on
// Commit, with the failures the test asked for.
class MemoryFile : public ReplacingFile {
 public:
  MemoryFile(const MemoryEnv& env, std::string path)
      : env_(env), path_(std::move(path)) {
    const std::lock_guard<std::mutex> lock(env_.files_mutex_);
    // Creates the entry even if nothing is appended later, and empties the list when the same path
    // is written again.
    env_.appends[path_].clear();
  }

  void Append(std::string_view bytes) override {
    ++count_;
    // The count is raised first, so with a failing append of 2 the first is recorded and the
    // second throws. Later appends fail too, because the count stays at or above the limit.
    if (path_ == env_.failing_write_ && count_ >= env_.failing_append_)
      throw StreamWriteError("There is not enough space on the disk.");
    {
      const std::lock_guard<std::mutex> lock(env_.files_mutex_);
      env_.appends[path_].emplace_back(bytes);
    }
    bytes_.append(bytes);
  }

  void Commit() override {
    const std::lock_guard<std::mutex> lock(env_.files_mutex_);
    // The bytes are moved out, so a file commits once. One that is dropped without Commit leaves
    // its appends but no entry here.
    env_.written[path_] = std::move(bytes_);
  }

 private:
  const MemoryEnv& env_;
  std::string path_;
  std::string bytes_;
  int count_ = 0;
};

MemoryEnv::MemoryEnv() : EnvWrapper(Env::Default()) {}
MemoryEnv::~MemoryEnv() = default;

std::unique_ptr<FileContents> MemoryEnv::ReadFile(
    const std::string& path) const {
  const int read = ++reads;
  if (failing_reads_ != 0) {
    // A positive count runs down to 0 and reads work again; a negative one is left alone and fails
    // them all.
    if (failing_reads_ > 0) --failing_reads_;
    throw CannotOpenFile(path, "The process cannot access the file (read " +
                                   std::to_string(read) + ").");
  }
  const auto found = files.find(path);
  if (found == files.end())
    throw CannotOpenFile(path, "No such file or directory");
  return std::make_unique<StringContents>(found->second);
}

bool MemoryEnv::FileExists(const std::string& path) const {
  return files.count(path) != 0;
}

std::unique_ptr<ReplacingFile> MemoryEnv::NewReplacingFile(
    const std::string& path) const {
  if (path == failing_create_)
    throw CannotCreateFile(path, "Permission denied");
  return std::make_unique<MemoryFile>(*this, path);
}

void MemoryEnv::WriteConsoleLine(std::string_view text) const {
  // size() + 1 is the number of the line about to be written. A refused line is not recorded, so
  // the lines after it are refused as well.
  if (failing_console_line_ > 0 &&
      static_cast<int>(console.size()) + 1 >= failing_console_line_)
    throw StreamWriteError("Broken pipe");
  console.emplace_back(text);
}

std::unique_ptr<Collator> MemoryEnv::NewCollator() const {
  // The caller owns what it gets, so it receives a clone and the test's collator stays untouched.
  if (collator_ != nullptr) return collator_->Clone();
  return EnvWrapper::NewCollator();
}

const TimeZone& MemoryEnv::LocalZone() const {
  if (zone_ != nullptr) return *zone_;
  return EnvWrapper::LocalZone();
}

}  // namespace ankieta::testing
