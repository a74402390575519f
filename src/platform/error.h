#ifndef ANKIETA_PLATFORM_ERROR_H_
#define ANKIETA_PLATFORM_ERROR_H_

// The one error type of the system, and the messages of file failures that
// both platforms raise with the operating system's own description of the
// cause.

#include <exception>
#include <string>
#include <utility>

namespace ankieta {

// Every failure, whether found by the tool itself or reported by the
// operating system, travels up as an Error carrying a message text, and
// only the driver catches it.
class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A file that cannot be opened for reading.
inline Error CannotOpenFile(const std::string& full_path,
                            const std::string& os_text) {
  return Error("Cannot open file \"" + full_path + "\". " + os_text);
}

// A file that cannot be created or put in place.
inline Error CannotCreateFile(const std::string& full_path,
                              const std::string& os_text) {
  return Error("Cannot create file \"" + full_path + "\". " + os_text);
}

// A write refused part-way; os_text is empty when the system gave no cause.
inline Error StreamWriteError(const std::string& os_text) {
  if (os_text.empty()) return Error("Stream write error");
  return Error("Stream write error: " + os_text);
}

}  // namespace ankieta

#endif  // ANKIETA_PLATFORM_ERROR_H_
