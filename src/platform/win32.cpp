// The Windows side of the platform seam, on the Win32 API alone.
//
// Windows speaks UTF-16 and the core speaks UTF-8: every text crosses here,
// through the W functions only, so that Polish file names and messages
// survive whatever the ANSI code page is. System error texts come from
// FormatMessageW in the user's language.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
#include <shellapi.h>  // needs <windows.h> first
// clang-format on

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace ankieta {
namespace {

// ---- Text at the seam ------------------------------------------------------

int CheckedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw Error("Text too long for the operating system");
  }
  return static_cast<int>(size);
}

// UTF-8 to UTF-16. Ill-formed bytes become U+FFFD rather than failing: the
// core's texts come from decoded files and the command line, so in practice
// they are always well formed.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = CheckedLength(text.size());
  const int wide =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), wide);
  return result;
}

// UTF-16 in a code page (CP_UTF8 for the core's own text). Characters the
// code page lacks become its default character, which is what the users see
// on the console for a letter their code page cannot show.
std::string Encode(UINT code_page, std::wstring_view text) {
  if (text.empty()) return std::string();
  const int length = CheckedLength(text.size());
  const int bytes = WideCharToMultiByte(code_page, 0, text.data(), length,
                                        nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), length, result.data(), bytes,
                      nullptr, nullptr);
  return result;
}

std::string Narrow(std::wstring_view text) { return Encode(CP_UTF8, text); }

std::wstring DecodeAnsi(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = CheckedLength(text.size());
  const int wide =
      MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, result.data(), wide);
  return result;
}

// The system's description of an error code, in the user's language, as
// FormatMessageW gives it minus its closing line break.
std::string WindowsErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    return "System error " + std::to_string(code) + ".";
  }
  std::unique_ptr<wchar_t, decltype(&LocalFree)> owner(buffer, &LocalFree);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                           text.back() == L' ')) {
    text.remove_suffix(1);
  }
  return Narrow(text);
}

// ---- Handles ---------------------------------------------------------------

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle Own(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Writes all bytes or returns the failing call's error code (0 on success).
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

std::wstring FullPathW(const std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()),
                         buffer.data(), nullptr);
    if (length == 0) return path;  // not a path Windows can complete
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // the size needed, terminating NUL included
  }
}

// ---- Calendar arithmetic ---------------------------------------------------
//
// Whole days since 1899-12-30 in the proleptic Gregorian calendar, for any
// year: the zone rules below are applied to years far outside the range the
// Windows calls accept.

constexpr std::int64_t kMillisPerMinute = 60 * 1000;
constexpr std::int64_t kMillisPerDay = 24 * 60 * kMillisPerMinute;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

std::int64_t YearOfDays(std::int64_t days) {
  const std::int64_t z = days - 25569 + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe =
      (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (month <= 2);
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30,
                                       31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// ---- Time zone -------------------------------------------------------------

// One year's rules of a Windows zone: offsets in minutes east of UTC and, when
// the zone observes daylight saving, the two transition dates in the
// SYSTEMTIME convention of TIME_ZONE_INFORMATION.
struct ZoneRules {
  std::int64_t standard_offset = 0;
  std::int64_t daylight_offset = 0;
  bool has_daylight = false;
  SYSTEMTIME daylight_start{};  // on the standard-time clock
  SYSTEMTIME daylight_end{};    // on the daylight-time clock
};

ZoneRules RulesOf(const TIME_ZONE_INFORMATION& info) {
  ZoneRules rules;
  rules.standard_offset =
      -(static_cast<std::int64_t>(info.Bias) + info.StandardBias);
  rules.daylight_offset =
      -(static_cast<std::int64_t>(info.Bias) + info.DaylightBias);
  rules.has_daylight =
      info.StandardDate.wMonth >= 1 && info.StandardDate.wMonth <= 12 &&
      info.DaylightDate.wMonth >= 1 && info.DaylightDate.wMonth <= 12 &&
      rules.daylight_offset != rules.standard_offset;
  rules.daylight_start = info.DaylightDate;
  rules.daylight_end = info.StandardDate;
  return rules;
}

// The wall-clock moment, in milliseconds since 1899-12-30, at which a
// transition happens in the given year. With wYear zero the date is "the
// wDay-th wDayOfWeek of the month" (5 meaning the last); otherwise it is a
// fixed month and day, which we repeat in every year.
std::int64_t TransitionIn(std::int64_t year, const SYSTEMTIME& when) {
  const unsigned month = when.wMonth;
  const unsigned last = DaysInMonth(year, month);
  std::int64_t day;
  if (when.wYear == 0) {
    const std::int64_t first = DaysFromCivil(year, month, 1);
    // 1899-12-30 was a Saturday; Sunday is 0 as in SYSTEMTIME.
    const std::int64_t first_weekday = ((first % 7) + 7 + 6) % 7;
    const std::int64_t week = std::clamp<std::int64_t>(when.wDay, 1, 5);
    day = 1 + ((when.wDayOfWeek - first_weekday) % 7 + 7) % 7 + (week - 1) * 7;
    while (day > last) day -= 7;
  } else {
    day = std::min<std::int64_t>(std::max<unsigned>(when.wDay, 1), last);
  }
  const std::int64_t time =
      ((std::int64_t{when.wHour} * 60 + when.wMinute) * 60 + when.wSecond) *
          1000 +
      when.wMilliseconds;
  return DaysFromCivil(year, month, static_cast<unsigned>(day)) *
             kMillisPerDay +
         time;
}

// True when value lies in [from, to) read on a yearly circle: a southern zone
// keeps daylight saving across the new year, so its start follows its end.
bool InYearlySpan(std::int64_t value, std::int64_t from, std::int64_t to) {
  return from <= to ? (from <= value && value < to)
                    : (value >= from || value < to);
}

// The local zone as the Windows time-zone API describes it, year by year
// (dynamic daylight-saving rules included). Windows answers for the years
// 1601 to 30827; a year outside them takes the rules of the nearest of those
// years, with the transition dates worked out in its own calendar year.
class WindowsZone : public TimeZone {
 public:
  WindowsZone() {
    const DWORD id = GetDynamicTimeZoneInformation(&zone_);
    valid_ = id != TIME_ZONE_ID_INVALID;
  }

  WallMillis UtcToLocal(WallMillis utc) const override {
    // The rules are those of the year on the standard clock; the current
    // bias is close enough to find that year.
    const std::int64_t year = YearOfDays(FloorDiv(
        utc - std::int64_t{zone_.Bias} * kMillisPerMinute, kMillisPerDay));
    const ZoneRules rules = RulesForYear(year);
    const std::int64_t standard = rules.standard_offset * kMillisPerMinute;
    if (!rules.has_daylight) return utc + standard;
    // On the UTC clock daylight saving runs from its start, read on the
    // standard clock, to its end, read on the daylight clock.
    const std::int64_t daylight = rules.daylight_offset * kMillisPerMinute;
    const std::int64_t start =
        TransitionIn(year, rules.daylight_start) - standard;
    const std::int64_t end = TransitionIn(year, rules.daylight_end) - daylight;
    return utc + (InYearlySpan(utc, start, end) ? daylight : standard);
  }

  std::optional<std::int32_t> OffsetAtLocal(WallMillis local) const override {
    const std::int64_t year = YearOfDays(FloorDiv(local, kMillisPerDay));
    const ZoneRules rules = RulesForYear(year);
    if (!rules.has_daylight) {
      return static_cast<std::int32_t>(rules.standard_offset * 60);
    }
    // The clock jumps by shift at the start (from start to start + shift)
    // and back at the end (from end to end - shift). With a forward shift
    // the hour after the start does not exist and the hour before the end
    // occurs twice; a backward shift swaps the two. In the repeated hour the
    // standard offset holds.
    const std::int64_t shift =
        (rules.daylight_offset - rules.standard_offset) * kMillisPerMinute;
    const std::int64_t start = TransitionIn(year, rules.daylight_start);
    const std::int64_t end = TransitionIn(year, rules.daylight_end);
    const std::int64_t forward = std::max<std::int64_t>(shift, 0);
    const bool skipped = shift > 0 ? InYearlySpan(local, start, start + shift)
                                   : InYearlySpan(local, end, end - shift);
    if (skipped) return std::nullopt;
    const bool daylight = InYearlySpan(local, start + forward, end - forward);
    return static_cast<std::int32_t>(
        (daylight ? rules.daylight_offset : rules.standard_offset) * 60);
  }

 private:
  ZoneRules RulesForYear(std::int64_t year) const {
    if (!valid_) return ZoneRules();  // no zone known: UTC
    if (zone_.DynamicDaylightTimeDisabled) {
      // The user switched off automatic daylight saving: the bias alone.
      ZoneRules rules;
      rules.standard_offset = rules.daylight_offset = -zone_.Bias;
      return rules;
    }
    const USHORT clamped = static_cast<USHORT>(
        std::min<std::int64_t>(std::max<std::int64_t>(year, 1601), 30827));
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = cache_.find(clamped);
    if (found != cache_.end()) return found->second;
    TIME_ZONE_INFORMATION info{};
    DYNAMIC_TIME_ZONE_INFORMATION zone = zone_;
    ZoneRules rules;
    if (GetTimeZoneInformationForYear(clamped, &zone, &info)) {
      rules = RulesOf(info);
    } else {
      // No per-year data for this zone: the current rules hold for all years.
      info.Bias = zone_.Bias;
      info.StandardBias = zone_.StandardBias;
      info.DaylightBias = zone_.DaylightBias;
      info.StandardDate = zone_.StandardDate;
      info.DaylightDate = zone_.DaylightDate;
      rules = RulesOf(info);
    }
    cache_.emplace(clamped, rules);
    return rules;
  }

  DYNAMIC_TIME_ZONE_INFORMATION zone_{};
  bool valid_ = false;
  mutable std::mutex mutex_;
  mutable std::map<USHORT, ZoneRules> cache_;
};

// ---- Collation -------------------------------------------------------------

class WindowsCollator : public Collator {
 public:
  int Compare(std::string_view a, std::string_view b) const override {
    const std::wstring wide_a = Widen(a);
    const std::wstring wide_b = Widen(b);
    const int result = CompareStringEx(
        LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, wide_a.data(),
        CheckedLength(wide_a.size()), wide_b.data(),
        CheckedLength(wide_b.size()), nullptr, nullptr, 0);
    if (result == 0) throw Error(WindowsErrorText(GetLastError()));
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
    if (size == 0) throw Error(WindowsErrorText(GetLastError()));
    std::string key(static_cast<std::size_t>(size), '\0');
    // With LCMAP_SORTKEY the destination is a byte buffer passed as wchar_t.
    if (LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE,
                      wide.c_str(), length,
                      reinterpret_cast<wchar_t*>(key.data()), size, nullptr,
                      nullptr, 0) == 0) {
      throw Error(WindowsErrorText(GetLastError()));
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

// ---- The environment -------------------------------------------------------

class WindowsEnv : public Env {
 public:
  std::vector<std::string> Arguments(int argc, char** argv) const override;
  std::string ProgramFolder() const override;
  std::string FullPath(const std::string& path) const override {
    return Narrow(FullPathW(Widen(path)));
  }
  bool FileExists(const std::string& path) const override;
  std::string ReadFile(const std::string& path) const override;
  void WriteFileAtomically(const std::string& path,
                           std::string_view bytes) const override;
  void WriteFileAtomicallyInPieces(
      const std::string& path, const PieceSource& next_piece) const override;
  std::optional<SingleByteCodePage> LegacyCodePage() const override;
  void WriteConsoleLine(std::string_view text) const override;
  std::unique_ptr<Collator> NewCollator() const override {
    return std::make_unique<WindowsCollator>();
  }
  const TimeZone& LocalZone() const override { return zone_; }
  std::int32_t Today() const override {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return static_cast<std::int32_t>(
        DaysFromCivil(now.wYear, now.wMonth, now.wDay));
  }

 private:
  WindowsZone zone_;
};

// The C runtime's argv is in the ANSI code page and loses every character
// outside it, so the arguments come from the UTF-16 command line.
std::vector<std::string> WindowsEnv::Arguments(int argc, char** argv) const {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Only when memory runs out; argv is better than no arguments at all.
    for (int i = 1; i < argc; ++i) {
      if (argv[i] != nullptr && argv[i][0] != '\0') {
        arguments.push_back(Narrow(DecodeAnsi(argv[i])));
      }
    }
    return arguments;
  }
  std::unique_ptr<wchar_t*, decltype(&LocalFree)> owner(wide, &LocalFree);
  for (int i = 1; i < count; ++i) {
    if (wide[i][0] != L'\0') arguments.push_back(Narrow(wide[i]));
  }
  return arguments;
}

std::string WindowsEnv::ProgramFolder() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Truncated: a long path beyond the buffer. Try a bigger one.
    if (path.size() >= 32768) return std::string();
    path.resize(path.size() * 2);
  }
  const std::size_t cut = path.find_last_of(L"\\:");
  if (cut == std::wstring::npos) return std::string();
  return Narrow(std::wstring_view(path).substr(0, cut + 1));
}

bool WindowsEnv::FileExists(const std::string& path) const {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  // A link's own attributes say nothing of its target: open it, which
  // follows the link, and ask the target.
  UniqueHandle handle = Own(CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string WindowsEnv::ReadFile(const std::string& path) const {
  const std::wstring wide = Widen(path);
  auto fail = [&](DWORD code) {
    return Error("Cannot open file \"" + Narrow(FullPathW(wide)) + "\". " +
                 WindowsErrorText(code));
  };
  // Other programs may read the file meanwhile, but not change it.
  UniqueHandle handle =
      Own(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) throw fail(GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle.get(), &size)) throw fail(GetLastError());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[1 << 16];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof buffer, &read, nullptr)) {
      throw fail(GetLastError());
    }
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

void WindowsEnv::WriteFileAtomically(const std::string& path,
                                     std::string_view bytes) const {
  bool given = false;
  WriteFileAtomicallyInPieces(path, [&] {
    const std::string_view piece = given ? std::string_view() : bytes;
    given = true;
    return piece;
  });
}

void WindowsEnv::WriteFileAtomicallyInPieces(
    const std::string& path, const PieceSource& next_piece) const {
  const std::wstring target = FullPathW(Widen(path));
  auto cannot_create = [&](DWORD code) {
    return Error("Cannot create file \"" + Narrow(target) + "\". " +
                 WindowsErrorText(code));
  };

  // A read-only result file is the user's way of keeping it. Renaming over
  // it is not always refused (Wine, for one, replaces it when run by root),
  // so the attribute is checked here, before anything is written.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw cannot_create(ERROR_ACCESS_DENIED);
  }

  // The new content goes to a file of its own beside the target, so that the
  // final rename stays on one volume and is a single step.
  std::wstring temporary;
  UniqueHandle handle;
  for (unsigned attempt = 0; !handle; ++attempt) {
    temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(attempt) + L".tmp";
    handle =
        Own(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
      const DWORD code = GetLastError();
      if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) ||
          attempt >= 1000) {
        throw cannot_create(code);
      }
    }
  }

  DWORD code = 0;
  try {
    for (std::string_view piece = next_piece(); !piece.empty() && code == 0;
         piece = next_piece()) {
      code = WriteAll(handle.get(), piece);
    }
  } catch (...) {
    // The pieces could not all be made: no partial file stays behind.
    handle.reset();
    DeleteFileW(temporary.c_str());
    throw;
  }
  if (code == 0 && !FlushFileBuffers(handle.get())) code = GetLastError();
  if (code == 0 && !CloseHandle(handle.release())) code = GetLastError();
  if (code != 0) {
    handle.reset();
    DeleteFileW(temporary.c_str());
    throw Error("Stream write error: " + WindowsErrorText(code));
  }

  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = GetLastError();
    DeleteFileW(temporary.c_str());
    throw cannot_create(code);
  }
}

std::optional<SingleByteCodePage> WindowsEnv::LegacyCodePage() const {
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

void WindowsEnv::WriteConsoleLine(std::string_view text) const {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    throw Error("Stream write error: " +
                WindowsErrorText(output == nullptr ? ERROR_INVALID_HANDLE
                                                   : GetLastError()));
  }
  // A console shows its own output code page; a file or a pipe gets the
  // ANSI code page, in which the office's other tools read text.
  DWORD mode = 0;
  UINT code_page = CP_ACP;
  if (GetConsoleMode(output, &mode)) {
    code_page = GetConsoleOutputCP();
    if (code_page == 0) code_page = CP_ACP;
  }
  std::string bytes = Encode(code_page, Widen(text));
  bytes += "\r\n";
  const DWORD code = WriteAll(output, bytes);
  if (code != 0) throw Error("Stream write error: " + WindowsErrorText(code));
}

}  // namespace

Env& Env::Default() {
  static WindowsEnv env;
  return env;
}

}  // namespace ankieta
