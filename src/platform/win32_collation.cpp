// Windows: collation. The user's case-insensitive order of texts, from the
// system's own comparison and sort keys.

#include <memory>
#include <string>
#include <string_view>

#include "platform/win32_env.h"

namespace ankieta::win32 {

namespace {

class WindowsCollator : public Collator {
 public:
  int Compare(std::string_view a, std::string_view b) const override {
    const std::wstring wide_a = Widen(a);
    const std::wstring wide_b = Widen(b);
    const int result = CompareStringEx(
        LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, wide_a.data(),
        CheckedLength(wide_a.size()), wide_b.data(),
        CheckedLength(wide_b.size()), nullptr, nullptr, 0);
    if (result == 0) throw Error(ErrorText(GetLastError()));
    return result - CSTR_EQUAL;
  }

  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    const std::wstring wide = Widen(text);
    // LCMapStringEx refuses a source of length 0; the empty text is passed
    // as a terminated string instead and gets the key of no characters.
    const int length = wide.empty() ? -1 : CheckedLength(wide.size());
    const int size =
        LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE,
                      wide.c_str(), length, nullptr, 0, nullptr, nullptr, 0);
    if (size == 0) throw Error(ErrorText(GetLastError()));
    std::string key(static_cast<std::size_t>(size), '\0');
    // With LCMAP_SORTKEY the destination is a byte buffer passed as wchar_t.
    if (LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE,
                      wide.c_str(), length,
                      reinterpret_cast<wchar_t*>(key.data()), size, nullptr,
                      nullptr, 0) == 0) {
      throw Error(ErrorText(GetLastError()));
    }
    // The key ends in a NUL that is no part of the order.
    if (!key.empty() && key.back() == '\0') key.pop_back();
    if (key.size() > max_bytes) key.resize(max_bytes);
    return key;
  }

  std::unique_ptr<Collator> Clone() const override {
    return std::make_unique<WindowsCollator>();
  }
};

}  // namespace

std::unique_ptr<Collator> NewCollator() {
  return std::make_unique<WindowsCollator>();
}

}  // namespace ankieta::win32
