// Windows: collation. The user's case-insensitive order of texts, from the
// system's own comparison and sort keys, and the plain ranks of ASCII
// characters that let the register's lines be ordered without asking the
// system about each.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_env.h"

namespace ankieta::win32 {

namespace {

constexpr DWORD kSortKeyFlags = LCMAP_SORTKEY | NORM_IGNORECASE;

// Text as the W functions take it, in a buffer that is used again, so that
// a sort's many questions do not each allocate (the workers would queue on
// the process's heap). ASCII, the bulk of the register, widens byte by byte
// without a call.
void WidenInto(std::string_view text, std::wstring& wide) {
  if (std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
      })) {
    wide.assign(text.begin(), text.end());
  } else {
    DecodeInto(CP_UTF8, text, wide);
  }
}

// The whole sort key of a text, its closing NUL left out; the buffer is
// used again. One call where the buffer is big enough, which it mostly is
// after the first few texts.
void SortKeyInto(const std::wstring& wide, std::string& key) {
  // LCMapStringEx refuses a source of length 0; the empty text is passed
  // as a terminated string instead and gets the key of no characters.
  const int length = wide.empty() ? -1 : CheckedLength(wide.size());
  if (key.size() < 64) key.resize(64);
  for (;;) {
    // With LCMAP_SORTKEY the destination is a byte buffer passed as
    // wchar_t.
    const int size =
        LCMapStringEx(LOCALE_NAME_USER_DEFAULT, kSortKeyFlags, wide.c_str(),
                      length, reinterpret_cast<wchar_t*>(key.data()),
                      CheckedLength(key.size()), nullptr, nullptr, 0);
    if (size > 0) {
      key.resize(static_cast<std::size_t>(size));
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      throw Error(ErrorText(GetLastError()));
    const int needed =
        LCMapStringEx(LOCALE_NAME_USER_DEFAULT, kSortKeyFlags, wide.c_str(),
                      length, nullptr, 0, nullptr, nullptr, 0);
    if (needed == 0) throw Error(ErrorText(GetLastError()));
    key.resize(std::max(static_cast<std::size_t>(needed), 2 * key.size()));
  }
  // The key ends in a NUL that is no part of the order.
  if (!key.empty() && key.back() == '\0') key.pop_back();
}

std::string SortKeyOf(std::wstring_view text) {
  std::string key;
  SortKeyInto(std::wstring(text), key);
  return key;
}

int CompareWide(const std::wstring& a, const std::wstring& b) {
  const int result =
      CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                      CheckedLength(a.size()), b.data(),
                      CheckedLength(b.size()), nullptr, nullptr, 0);
  if (result == 0) throw Error(ErrorText(GetLastError()));
  return result - CSTR_EQUAL;
}

// A sort key's first level: the weights that order texts before accents,
// case, or the special weights of word sorting (those of the hyphen and
// the apostrophe) are looked at. Levels are parted by the byte 01.
std::string_view FirstLevel(std::string_view key) {
  return key.substr(0, key.find('\x01'));
}

// The ASCII characters that the user's collation weighs at the first level
// by weights of their own whatever stands around them, ranked by those
// weights. Ordering the start of a register line this way costs a table
// look-up per character instead of a sort key from the system, the
// costliest step of ordering a million lines.
//
// Nothing is taken from a list: each character is asked for. It qualifies
// when its own key has a first level (characters the collation ignores
// there, as it does controls and, in word sorting, the hyphen and the
// apostrophe, have none), when no other qualifying character's weights
// begin its own (that would leave a difference undecided within them), and
// when, followed by any ASCII character, it keeps its weights and the
// follower adds only its own (which rules out the letters of a locale's
// contractions, the Czech "ch" or the Hungarian "cs"). A character that
// only a non-ASCII one changes (a combining accent after "a") is left out
// of a plain start as its last character. Finally the system's comparison
// must agree with the ranks on every pair, with a tie-breaking text after
// each; should it not, no ranks are given at all.
std::optional<Collator::AsciiRanks> PlainRanksOfUserLocale() {
  // Each character's first level alone; std::nullopt where the key has no
  // levels to part (then nothing is trusted about the character).
  std::array<std::optional<std::string>, 128> weights;
  std::array<bool, 128> plain{};
  for (int c = 0; c < 128; ++c) {
    const std::string key = SortKeyOf(std::wstring(1, static_cast<wchar_t>(c)));
    if (key.find('\x01') == std::string::npos) continue;
    weights[c] = std::string(FirstLevel(key));
    plain[c] = c != 0 && !weights[c]->empty();
  }
  for (int c = 0; c < 128; ++c) {
    for (int other = 0; other < 128 && plain[c]; ++other) {
      if (plain[other] && weights[other]->size() < weights[c]->size() &&
          weights[c]->starts_with(*weights[other])) {
        plain[c] = false;
      }
    }
  }
  for (int c = 0; c < 128; ++c) {
    for (int next = 0; next < 128 && plain[c]; ++next) {
      const wchar_t pair[] = {static_cast<wchar_t>(c),
                              static_cast<wchar_t>(next)};
      const std::string key = SortKeyOf(std::wstring_view(pair, 2));
      if (!weights[next] || FirstLevel(key) != *weights[c] + *weights[next]) {
        plain[c] = false;
        plain[next] = false;
      }
    }
  }

  std::vector<int> order;
  for (int c = 0; c < 128; ++c)
    if (plain[c]) order.push_back(c);
  if (order.empty()) return std::nullopt;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return *weights[a] < *weights[b]; });
  Collator::AsciiRanks ranks{};
  unsigned rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || *weights[order[i]] != *weights[order[i - 1]]) ++rank;
    ranks[order[i]] = static_cast<std::uint8_t>(rank);
  }

  for (int a : order) {
    for (int b : order) {
      if (ranks[a] >= ranks[b]) continue;
      const std::wstring x = {static_cast<wchar_t>(a), L'z'};
      const std::wstring y = {static_cast<wchar_t>(b), L'a'};
      if (CompareWide(x, y) >= 0 || CompareWide(y, x) <= 0) return std::nullopt;
    }
  }
  return ranks;
}

// The user's locale is read once per process, as are the ranks: working
// them out asks the system some ten thousand questions.
const std::optional<Collator::AsciiRanks>& UserPlainRanks() {
  static const std::optional<Collator::AsciiRanks> ranks =
      PlainRanksOfUserLocale();
  return ranks;
}

class WindowsCollator : public Collator {
 public:
  int Compare(std::string_view a, std::string_view b) const override {
    WidenInto(a, wide_a_);
    WidenInto(b, wide_b_);
    return CompareWide(wide_a_, wide_b_);
  }

  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    WidenInto(text, wide_a_);
    SortKeyInto(wide_a_, key_);
    return key_.substr(0, max_bytes);
  }

  const AsciiRanks* PlainRanks() const override {
    const std::optional<AsciiRanks>& ranks = UserPlainRanks();
    return ranks ? &*ranks : nullptr;
  }

  std::unique_ptr<Collator> Clone() const override {
    return std::make_unique<WindowsCollator>();
  }

 private:
  // Buffers used again from call to call; a collator serves one thread.
  mutable std::wstring wide_a_;
  mutable std::wstring wide_b_;
  mutable std::string key_;
};

}  // namespace

std::unique_ptr<Collator> NewCollator() {
  return std::make_unique<WindowsCollator>();
}

}  // namespace ankieta::win32
