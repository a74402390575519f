#ifndef ANKIETA_PLATFORM_ERROR_H_
#define ANKIETA_PLATFORM_ERROR_H_

#include <exception>
#include <string>
#include <utility>

namespace ankieta {

// The one error type of the system. Every failure, whether found by the
// tool itself or reported by the operating system, travels up as an Error
// carrying a message text, and only the driver catches it.
class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace ankieta

#endif  // ANKIETA_PLATFORM_ERROR_H_
