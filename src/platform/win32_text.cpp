// Windows: text at the seam. UTF-8 to UTF-16 and back, the ANSI code page
// as a table, and the system's texts for error codes.

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32_env.h"

namespace ankieta::win32 {

int CheckedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw Error("Text too long for the operating system");
  }
  return static_cast<int>(size);
}

// The core's texts come from decoded files and the command line, so in
// practice they are always well formed.
std::wstring Decode(UINT code_page, std::string_view text) {
  std::wstring wide;
  DecodeInto(code_page, text, wide);
  return wide;
}

// In UTF-8 and in every ANSI code page a character takes at least as many
// bytes as UTF-16 units, so one call into room for text.size() units does.
void DecodeInto(UINT code_page, std::string_view text, std::wstring& wide) {
  wide.resize(text.size());
  if (text.empty()) return;
  const int length =
      MultiByteToWideChar(code_page, 0, text.data(), CheckedLength(text.size()),
                          wide.data(), CheckedLength(wide.size()));
  if (length == 0) throw Error(ErrorText(GetLastError()));
  wide.resize(static_cast<std::size_t>(length));
}

// Without best fit, a character the code page lacks becomes its default
// character rather than a look-alike: best fit shows ñ as n, and turns
// fullwidth quotation marks and slashes into the ASCII ones that a script
// reading the output takes for its own. UTF-8 lacks no character and takes
// no such flag, nor do a few other code pages, which the system then
// refuses it for.
std::string Encode(UINT code_page, std::wstring_view text) {
  if (text.empty()) return std::string();
  const int length = CheckedLength(text.size());
  DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int bytes = WideCharToMultiByte(code_page, flags, text.data(), length,
                                  nullptr, 0, nullptr, nullptr);
  if (bytes == 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    bytes = WideCharToMultiByte(code_page, flags, text.data(), length, nullptr,
                                0, nullptr, nullptr);
  }
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(code_page, flags, text.data(), length, result.data(),
                      bytes, nullptr, nullptr);
  return result;
}

std::string ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    return "System error " + std::to_string(code) + ".";
  }
  std::unique_ptr<wchar_t, decltype(&LocalFree)> owner(buffer, &LocalFree);
  std::wstring_view message(buffer, length);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' ||
          message.back() == L' ')) {
    message.remove_suffix(1);
  }
  return Narrow(message);
}

std::optional<SingleByteCodePage> LegacyCodePage() {
  const UINT code_page = GetACP();
  if (code_page == CP_UTF8) return std::nullopt;
  SingleByteCodePage table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    // The inputs are decoded byte by byte; on a double-byte code page a lead
    // byte means nothing alone and gets the replacement character.
    const char single = static_cast<char>(byte);
    wchar_t wide = 0;
    if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(byte)) ||
        MultiByteToWideChar(code_page, 0, &single, 1, &wide, 1) != 1) {
      table[byte] = U'\uFFFD';
    } else {
      table[byte] = static_cast<char32_t>(wide);
    }
  }
  return table;
}

DWORD WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      return GetLastError();
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace ankieta::win32
