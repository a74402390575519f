// Linux: collation. The user's case-insensitive order of texts from ICU,
// and the plain ranks of ASCII characters that let the register's lines be
// ordered without a sort key each.

#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix_env.h"

namespace ankieta::posix {

namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
};
using SetPtr = std::unique_ptr<USet, SetCloser>;

// The ASCII characters that the collation weighs by one primary weight of
// their own whatever stands around them, ranked by that weight. Ordering
// the start of a register line this way costs a table look-up per
// character instead of a key from the collator, the costliest step of
// ordering a million lines.
//
// A character qualifies when it does not expand into several weights, has
// a primary weight (a character ignored at that level, as controls are,
// does not), is no digit when digits are weighed as numbers, and takes no
// part in a contraction or a context of the collation (root's and the
// tailoring's alike) that could begin within a plain start, an all-ASCII
// start of a text: so none among the leading ASCII characters of such a
// string, unless that is one character before a non-ASCII one (the Polish
// "a" with a combining ogonek is "ą"), which as the last of a run the plain
// start leaves out. Within plain starts no context then applies, and the
// first character whose primary weight differs decides the order, as the
// first difference of primary weights does.
std::optional<Collator::AsciiRanks> PlainRanksOf(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  SetPtr contractions(uset_openEmpty());
  SetPtr expansions(uset_openEmpty());
  if (contractions == nullptr || expansions == nullptr) return std::nullopt;
  ucol_getContractionsAndExpansions(collator, contractions.get(),
                                    expansions.get(), /*addPrefixes=*/true,
                                    &status);
  const UColAttributeValue numeric =
      ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status);
  if (U_FAILURE(status)) return std::nullopt;

  std::array<bool, 128> plain{};
  for (UChar32 c = 0; c < 128; ++c) {
    plain[c] = !uset_contains(expansions.get(), c) &&
               !(numeric != UCOL_OFF && c >= '0' && c <= '9');
  }
  std::u16string text;
  for (std::int32_t i = 0; i < uset_getItemCount(contractions.get()); ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    text.assign(64, u'\0');
    status = U_ZERO_ERROR;
    std::int32_t length =
        uset_getItem(contractions.get(), i, &start, &end, text.data(),
                     static_cast<std::int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      text.assign(static_cast<std::size_t>(length), u'\0');
      status = U_ZERO_ERROR;
      length = uset_getItem(contractions.get(), i, &start, &end, text.data(),
                            static_cast<std::int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    if (length == 0) {
      // A range of single characters; none is expected, none is trusted.
      for (UChar32 c = std::max(start, 0); c <= std::min(end, 127); ++c)
        plain[c] = false;
      continue;
    }
    // Only the string's leading ASCII characters can meet a plain start,
    // which holds no other character; one alone before a non-ASCII
    // character is the last of a run, which the plain start leaves out.
    std::int32_t ascii = 0;
    while (ascii < length && text[ascii] < 128) ++ascii;
    if (ascii == 1 && length > 1) continue;
    for (std::int32_t k = 0; k < ascii; ++k) plain[text[k]] = false;
  }

  // The primary weight of each character is the part of its sort key
  // before the first level separator (byte 01).
  std::array<std::string, 128> primary;
  for (UChar32 c = 0; c < 128; ++c) {
    if (!plain[c]) continue;
    const UChar one = static_cast<UChar>(c);
    std::uint8_t key[64];
    const std::int32_t length =
        ucol_getSortKey(collator, &one, 1, key, sizeof key);
    std::int32_t separator = 0;
    while (separator < length && separator < std::int32_t{sizeof key} &&
           key[separator] != 1) {
      ++separator;
    }
    if (separator == 0 || separator >= length ||
        length > std::int32_t{sizeof key}) {
      plain[c] = false;
      continue;
    }
    primary[c].assign(reinterpret_cast<const char*>(key),
                      static_cast<std::size_t>(separator));
  }
  std::vector<int> order;
  for (int c = 0; c < 128; ++c)
    if (plain[c]) order.push_back(c);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return primary[a] < primary[b]; });
  Collator::AsciiRanks ranks{};
  std::uint8_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || primary[order[i]] != primary[order[i - 1]]) ++rank;
    ranks[order[i]] = rank;
  }

  // The collator itself must agree on every pair, also with a tie-breaking
  // text after each; should it not, no ranks are given at all.
  for (int a : order) {
    for (int b : order) {
      if (ranks[a] >= ranks[b]) continue;
      const char x[] = {static_cast<char>(a), 'z'};
      const char y[] = {static_cast<char>(b), 'a'};
      const UCollationResult result =
          ucol_strcollUTF8(collator, x, 2, y, 2, &status);
      if (U_FAILURE(status) || result != UCOL_LESS) return std::nullopt;
    }
  }
  return ranks;
}

class IcuCollator : public Collator {
 public:
  IcuCollator(CollatorPtr collator, std::optional<AsciiRanks> ranks)
      : collator_(std::move(collator)), ranks_(std::move(ranks)) {}

  int Compare(std::string_view a, std::string_view b) const override {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(collator_.get(), a.data(), IcuLength(a.size()),
                         b.data(), IcuLength(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b);
    return static_cast<int>(result);
  }

  // Keys are built part by part, so a short prefix costs only the few
  // characters it covers. Compare and the keys must agree, which ICU
  // promises for these incremental keys (they need not equal the keys of
  // ucol_getSortKey, so those are never used).
  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    constexpr std::size_t kPart = 256;
    UCharIterator iterator;
    uiter_setUTF8(&iterator, text.data(), IcuLength(text.size()));
    std::uint32_t state[2] = {0, 0};
    std::string key;
    while (key.size() < max_bytes) {
      const std::size_t wanted = std::min(max_bytes - key.size(), kPart);
      const std::size_t old_size = key.size();
      key.resize(old_size + wanted);
      UErrorCode status = U_ZERO_ERROR;
      const std::int32_t produced = ucol_nextSortKeyPart(
          collator_.get(), &iterator, state,
          reinterpret_cast<std::uint8_t*>(key.data() + old_size),
          static_cast<std::int32_t>(wanted), &status);
      if (U_FAILURE(status) || produced < 0) {
        key.resize(old_size);
        break;
      }
      key.resize(old_size + static_cast<std::size_t>(produced));
      if (static_cast<std::size_t>(produced) < wanted) break;
    }
    return key;
  }

  std::unique_ptr<Collator> Clone() const override {
    UErrorCode status = U_ZERO_ERROR;
#if U_ICU_VERSION_MAJOR_NUM >= 71
    CollatorPtr copy(ucol_clone(collator_.get(), &status));
#else
    CollatorPtr copy(
        ucol_safeClone(collator_.get(), nullptr, nullptr, &status));
#endif
    if (U_FAILURE(status) || copy == nullptr) {
      throw Error(std::string("Cannot copy the collation: ") +
                  u_errorName(status));
    }
    return std::make_unique<IcuCollator>(std::move(copy), ranks_);
  }

  const AsciiRanks* PlainRanks() const override {
    return ranks_ ? &*ranks_ : nullptr;
  }

 private:
  CollatorPtr collator_;
  std::optional<AsciiRanks> ranks_;
};

}  // namespace

std::string CollationLocaleOf(std::string_view locale_name) {
  const std::string_view base =
      locale_name.substr(0, locale_name.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return std::string();
  return std::string(base);
}

std::unique_ptr<Collator> NewIcuCollator(const std::string& icu_locale) {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(icu_locale.c_str(), &status));
  if (U_FAILURE(status) || collator == nullptr) {
    throw Error("Cannot open the collation of locale \"" + icu_locale +
                "\": " + u_errorName(status));
  }
  // Case is the tertiary difference; accents, the secondary one, count.
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  // Working out the ranks reads all of the collation's contractions, some
  // milliseconds; a locale's collators are alike, so they are worked out
  // once per locale for the life of the process.
  static std::mutex mutex;
  static std::map<std::string, std::optional<Collator::AsciiRanks>> known;
  std::optional<Collator::AsciiRanks> ranks;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = known.find(icu_locale);
    ranks = found != known.end()
                ? found->second
                : known.emplace(icu_locale, PlainRanksOf(collator.get()))
                      .first->second;
  }
  return std::make_unique<IcuCollator>(std::move(collator), std::move(ranks));
}

}  // namespace ankieta::posix
