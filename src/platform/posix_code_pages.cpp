// Linux: code pages. Which Windows code page the user's locale stands for,
// its table from ICU's converters, and encoding text in a single-byte code
// page or in the terminal's character set.

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix_env.h"

namespace ankieta::posix {

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

}  // namespace

std::string LocaleNameFor(const char* category_variable) {
  for (const char* variable : {"LC_ALL", category_variable, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

int LegacyCodePageOfLocale(std::string_view locale_name) {
  const std::string_view language =
      locale_name.substr(0, locale_name.find_first_of("_.@"));
  static constexpr struct {
    std::string_view language;
    int code_page;
  } kCodePages[] = {
      {"pl", 1250}, {"cs", 1250}, {"sk", 1250}, {"hu", 1250}, {"hr", 1250},
      {"sl", 1250}, {"ro", 1250}, {"sq", 1250}, {"bs", 1250}, {"ru", 1251},
      {"uk", 1251}, {"bg", 1251}, {"be", 1251}, {"sr", 1251}, {"mk", 1251},
      {"kk", 1251}, {"ky", 1251}, {"tt", 1251}, {"mn", 1251}, {"el", 1253},
      {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256},
      {"ur", 1256}, {"et", 1257}, {"lt", 1257}, {"lv", 1257}, {"vi", 1258},
      {"th", 874},
  };
  for (const auto& entry : kCodePages) {
    if (entry.language == language) return entry.code_page;
  }
  return 1252;
}

SingleByteCodePage CodePageTable(int code_page) {
  SingleByteCodePage table;
  const std::string name = "windows-" + std::to_string(code_page);
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name.c_str(), &status));
  // Byte by byte with the stop callback, so that ICU's substitute for an
  // undefined byte is never mistaken for a character of the page.
  if (U_SUCCESS(status)) {
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr,
                        nullptr, nullptr, &status);
  }
  for (int byte = 0; byte < 256; ++byte) {
    // Windows decodes a byte its page leaves open in the C1 range as the
    // control character of the same value; elsewhere there is no such
    // character, and the byte reads as U+FFFD.
    char32_t character =
        (byte >= 0x80 && byte < 0xA0) ? char32_t(byte) : char32_t{0xFFFD};
    if (U_SUCCESS(status)) {
      const char input = static_cast<char>(byte);
      UChar output[2];
      UErrorCode byte_status = U_ZERO_ERROR;
      ucnv_resetToUnicode(converter.get());
      const std::int32_t length =
          ucnv_toUChars(converter.get(), output, 2, &input, 1, &byte_status);
      if (U_SUCCESS(byte_status) && length == 1) character = output[0];
    } else if (byte < 0x80 || byte >= 0xA0) {
      // No ICU data for the page: Latin-1, the common ground of them all.
      character = static_cast<char32_t>(byte);
    }
    table[static_cast<std::size_t>(byte)] = character;
  }
  return table;
}

std::string EncodeSingleByte(std::string_view utf8,
                             const SingleByteCodePage& code_page) {
  std::vector<std::pair<char32_t, unsigned char>> reverse;
  reverse.reserve(code_page.size());
  for (std::size_t byte = 0; byte < code_page.size(); ++byte) {
    if (code_page[byte] != 0xFFFD) {
      reverse.emplace_back(code_page[byte], static_cast<unsigned char>(byte));
    }
  }
  // Where two bytes give one character, the lower byte is written.
  std::stable_sort(
      reverse.begin(), reverse.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::size_t length = utf8.size();
  std::string encoded;
  encoded.reserve(length);
  std::size_t i = 0;
  while (i < length) {
    UChar32 character;
    U8_NEXT(bytes, i, length, character);
    char out = '?';
    if (character >= 0) {
      const auto found = std::lower_bound(
          reverse.begin(), reverse.end(), static_cast<char32_t>(character),
          [](const auto& entry, char32_t c) { return entry.first < c; });
      if (found != reverse.end() &&
          found->first == static_cast<char32_t>(character)) {
        out = static_cast<char>(found->second);
      }
    }
    encoded += out;
  }
  return encoded;
}

const SingleByteCodePage& LegacyCodePage() {
  // The locale of the process does not change while it runs.
  static const SingleByteCodePage table =
      CodePageTable(LegacyCodePageOfLocale(LocaleNameFor("LC_CTYPE")));
  return table;
}

std::string EncodeForCodeset(std::string_view utf8,
                             const std::string& codeset) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(codeset.c_str(), &status));
  if (U_FAILURE(status)) return std::string(utf8);
  ucnv_setSubstChars(converter.get(), "?", 1, &status);

  std::u16string wide(utf8.size() + 1, u'\0');
  std::int32_t wide_length = 0;
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), IcuLength(wide.size()), &wide_length,
                       utf8.data(), IcuLength(utf8.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return std::string(utf8);

  std::string encoded(static_cast<std::size_t>(wide_length) * 4 + 16, '\0');
  status = U_ZERO_ERROR;
  const std::int32_t length = ucnv_fromUChars(
      converter.get(), encoded.data(), IcuLength(encoded.size()), wide.data(),
      wide_length, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

}  // namespace ankieta::posix
