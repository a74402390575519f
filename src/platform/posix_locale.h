#ifndef ANKIETA_PLATFORM_POSIX_LOCALE_H_
#define ANKIETA_PLATFORM_POSIX_LOCALE_H_

// The pieces of the Linux Env that depend on a locale name rather than on
// the running process, so that they can be checked for any locale. Linux
// builds only; the rest of the program reaches them through Env.

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace ankieta::posix {

// The locale name the process uses for a category: the first non-empty of
// the variables LC_ALL, category_variable (such as "LC_CTYPE") and LANG,
// or "C" when all three are unset or empty.
std::string LocaleNameFor(const char* category_variable);

// The Windows ANSI code page of a POSIX locale name's language
// ("pl_PL.UTF-8" -> 1250, "ru_RU" -> 1251); 1252 for C, POSIX and every
// language without a code page of its own.
int LegacyCodePageOfLocale(std::string_view locale_name);

// The ICU locale of a POSIX locale name: codeset and modifier dropped
// ("pl_PL.UTF-8@euro" -> "pl_PL"); "" (ICU's root collation) for C and
// POSIX.
std::string CollationLocaleOf(std::string_view locale_name);

// The 256 characters of Windows code page code_page (874 or 1250 to 1258).
// A byte the code page leaves undefined maps to the C1 control character of
// the same value when it lies in 0x80-0x9F, and to U+FFFD otherwise.
SingleByteCodePage CodePageTable(int code_page);

// Encodes UTF-8 text in a single-byte code page. A character that the page
// lacks, and every ill-formed UTF-8 sequence, becomes '?'.
std::string EncodeSingleByte(std::string_view utf8,
                             const SingleByteCodePage& code_page);

// A collator for an ICU locale name ("pl_PL"; "" for the root collation)
// with case ignored and accents significant. Raises Error when ICU has no
// collation data at all.
std::unique_ptr<Collator> NewIcuCollator(const std::string& icu_locale);

}  // namespace ankieta::posix

#endif  // ANKIETA_PLATFORM_POSIX_LOCALE_H_
