#include "app/input_paths.h"

#include <cstddef>
#include <new>
#include <string_view>

#include "app/console_window.h"
#include "survey/generate_survey.h"

namespace ankieta {

namespace {

constexpr std::string_view kDefaultNames[3] = {"kontur.tab", "zasob.tab",
                                               "ksiega.tab"};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Length of the Windows long-path prefix: 8 for "\\?\UNC\" and "\\.\UNC\"
// (UNC in any case), 4 for "\\?\" and "\\.\", 0 otherwise.
std::size_t PrefixLength(std::string_view path) {
  if (!StartsWith(path, "\\\\?\\") && !StartsWith(path, "\\\\.\\")) return 0;
  if (path.size() >= 8 && EqualsIgnoringAsciiCase(path.substr(4, 3), "UNC") &&
      path[7] == '\\') {
    return 8;
  }
  return 4;
}

bool IsInvalidPathChar(unsigned char c) {
  return c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == '?' ||
         c == '*';
}

// Byte offset of the second character of UTF-8 text (its size when the text
// holds fewer than two characters). Drive letters are ASCII, but a body that
// begins with a Polish letter must not have its second byte taken for ':'.
std::size_t SecondCharOffset(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t i = 1;
  while (i < text.size() &&
         (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
    ++i;
  return i;
}

bool IsRooted(std::string_view body, std::size_t prefix_length) {
  const std::size_t second = SecondCharOffset(body);
  if (second < body.size() && body[second] == ':') return true;
  if (prefix_length == 0 && !body.empty() &&
      (body[0] == '\\' || body[0] == '/'))
    return true;
  return prefix_length == 8 && !body.empty();
}

}  // namespace

std::array<std::string, 3> ChooseInputPaths(
    const std::vector<std::string>& arguments) {
  std::array<std::string, 3> paths;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // One or two arguments are not enough to name all three files, so they
    // are ignored rather than mixed with default names.
    paths[i] =
        arguments.size() >= 3 ? arguments[i] : std::string(kDefaultNames[i]);
  }
  return paths;
}

std::string ResolveInputPath(const Env& env, const std::string& path,
                             const std::string& program_folder) {
  if (!path.empty()) {
    const std::size_t prefix_length = PrefixLength(path);
    const std::string_view body = std::string_view(path).substr(prefix_length);
    for (unsigned char c : body) {
      if (IsInvalidPathChar(c)) throw Error("Invalid characters in path");
    }
    if (IsRooted(body, prefix_length)) return path;
  }
  // Relative names are looked up beside the program, not in the current
  // folder: the office keeps the exports next to the tool.
  return env.FullPath(program_folder + path);
}

namespace {

// One run: 0 when it completed, 1 after the failure line.
int RunOnce(const Env& env, const std::vector<std::string>& arguments) {
  const std::string program_folder = env.ProgramFolder();
  std::string failure;
  try {
    std::array<std::string, 3> paths = ChooseInputPaths(arguments);
    // Every path is validated before any is tested for existence, so an
    // invalid path is reported even when an earlier file is missing.
    for (std::string& path : paths) {
      path = ResolveInputPath(env, path, program_folder);
    }
    for (const std::string& path : paths) {
      if (!env.FileExists(path)) throw Error("Brak pliku: " + path);
    }
    GenerateSurvey(env, paths[0], paths[1], paths[2]);
    return 0;
  } catch (const Error& error) {
    failure = error.message();
  } catch (const std::bad_alloc&) {
    // A county's export that does not fit in memory must still end with a
    // message and exit code 1, not with an abort.
    failure = "Out of memory";
  } catch (const std::exception& error) {
    failure = error.what();
  }
  try {
    env.WriteConsoleLine("Błąd: " + failure);
  } catch (const std::exception&) {
    // Standard output is gone; the exit code still tells the failure.
  }
  return 1;
}

}  // namespace

int RunProgram(const Env& env, const std::vector<std::string>& arguments) {
  const int exit_code = RunOnce(env, arguments);
  KeepOwnWindowOpen(env, exit_code);
  return exit_code;
}

}  // namespace ankieta
