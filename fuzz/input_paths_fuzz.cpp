// Resolving an input path. Invariants: the only error is the invalid-
// character message, raised exactly when the part after any long prefix
// holds a control character or one of " < > | ? *; a rooted path comes back
// unchanged; any other path comes back absolute, without "." or ".."
// segments or empty segments, and resolving the result again changes
// nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/input_paths.h"
#include "fuzz_support.h"

using namespace ankieta;

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = text[i] >= 'a' && text[i] <= 'z' ? text[i] - 32 : text[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

std::size_t PrefixLength(std::string_view path) {
  for (std::string_view unc : {"\\\\?\\UNC\\", "\\\\.\\UNC\\"}) {
    if (StartsWithNoCase(path, unc)) return 8;
  }
  for (std::string_view local : {"\\\\?\\", "\\\\.\\"}) {
    if (path.substr(0, 4) == local) return 4;
  }
  return 0;
}

bool Invalid(std::string_view body) {
  for (char c : body) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
    if (std::string_view("\"<>|?*").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The second character, not byte: a body may begin with a Polish letter.
bool SecondCharacterIsColon(std::string_view body) {
  if (body.empty()) return false;
  std::size_t i = 1;
  while (i < body.size() &&
         (static_cast<unsigned char>(body[i]) & 0xC0) == 0x80) {
    ++i;
  }
  return i < body.size() && body[i] == ':';
}

bool Rooted(std::string_view body, std::size_t prefix) {
  if (SecondCharacterIsColon(body)) return true;
  if (prefix == 0 && !body.empty() && (body[0] == '\\' || body[0] == '/')) {
    return true;
  }
  return prefix == 8 && !body.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const std::string_view kFolders[] = {"/opt/ankieta/", "/", "",
                                              "/a/../b/./"};
  if (size == 0) return 0;
  static fuzz::MemoryEnv* env = new fuzz::MemoryEnv;
  const std::string folder(kFolders[data[0] % 4]);
  const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::size_t prefix = path.empty() ? 0 : PrefixLength(path);
  const std::string_view body = std::string_view(path).substr(prefix);
  std::string resolved;
  try {
    resolved = ResolveInputPath(*env, path, folder);
  } catch (const Error& e) {
    FUZZ_CHECK(e.message() == "Invalid characters in path", e.message());
    FUZZ_CHECK(!path.empty() && Invalid(body), path);
    return 0;
  }
  FUZZ_CHECK(path.empty() || !Invalid(body), path);
  if (!path.empty() && Rooted(body, prefix)) {
    FUZZ_CHECK(resolved == path, resolved);
    return 0;
  }
  FUZZ_CHECK(!resolved.empty() && resolved[0] == '/', resolved);
  std::size_t start = 1;
  while (start < resolved.size()) {
    std::size_t end = resolved.find('/', start);
    if (end == std::string::npos) end = resolved.size();
    const std::string_view segment =
        std::string_view(resolved).substr(start, end - start);
    // A trailing separator is kept; every segment has a name.
    FUZZ_CHECK(!segment.empty(), resolved);
    FUZZ_CHECK(segment != "." && segment != "..", resolved);
    start = end + 1;
  }
  FUZZ_CHECK(env->FullPath(resolved) == resolved, resolved);
  return 0;
}
