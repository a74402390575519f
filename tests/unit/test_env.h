#ifndef ANKIETA_TESTS_TEST_ENV_H_
#define ANKIETA_TESTS_TEST_ENV_H_

// Shared helpers of the unit tests: an Env with a fixed today, and
// temporary folders and files.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace ankieta::testing {

// The real environment with today's date fixed (2024-05-02 unless set).
class TestEnv : public EnvWrapper {
 public:
  TestEnv() : EnvWrapper(Env::Default()) {}
  std::int32_t Today() const override { return today_; }
  void SetToday(std::int32_t today) { today_ = today; }

 private:
  std::int32_t today_ = 45414;  // 2024-05-02
};

// A fresh folder, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes bytes to name inside the folder and returns the file's path.
  std::string Write(const std::string& name, std::string_view bytes) const;
  // The bytes of name inside the folder.
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Makes the current folder dir for the object's life.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir);
  ~ScopedCurrentDir();

 private:
  std::filesystem::path saved_;
};

// Days since 1899-12-30 of a calendar date (test-side arithmetic, not the
// code under test).
std::int32_t DaysFromCivil(int year, int month, int day);

}  // namespace ankieta::testing

#endif  // ANKIETA_TESTS_TEST_ENV_H_
