#ifndef ANKIETA_TESTS_SUPPORT_TEMP_DIR_H_
#define ANKIETA_TESTS_SUPPORT_TEMP_DIR_H_

// Temporary folders and files, for the tests of the real platform.

#include <filesystem>
#include <string>
#include <string_view>

namespace ankieta::testing {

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

}  // namespace ankieta::testing

#endif  // ANKIETA_TESTS_SUPPORT_TEMP_DIR_H_
