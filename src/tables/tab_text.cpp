#include "tables/tab_text.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "tables/byte_scan.h"
#include "tables/code_page_text.h"

namespace ankieta {

namespace {

// Trimming works on bytes: every character from U+0000 to U+0020 is a single
// byte in UTF-8, and no byte of a longer sequence falls in that range.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

std::optional<std::int32_t> ParseDecimalDigits(std::string_view digits,
                                               bool negative) {
  if (digits.empty()) return std::nullopt;
  // One more than int32 max, so that the smallest number fits before the
  // sign is applied.
  constexpr std::int64_t kLimit = 2147483648LL;
  std::int64_t value = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kLimit) return std::nullopt;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  if (value == kLimit) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseHexDigits(std::string_view digits,
                                           bool negative) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  int significant = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    if (significant == 0 && digit == 0) continue;
    if (++significant > 8) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  // The digits are a 32-bit pattern; negation wraps within 32 bits, so
  // -$80000000 stays the smallest number and -$FFFFFFFF is 1.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// One attempt of the reading rule: read the whole file and hold its text,
// raw where the code page allows, else decoded. Nothing is kept when the
// attempt fails.
ExportText ReadOnce(const Env& env, const std::string& path, bool strict_utf8,
                    const ExportDecoders& decoders, TextArena& arena) {
  std::unique_ptr<FileContents> contents = env.ReadFile(path);
  const std::string_view bytes = contents->bytes();
  if (!strict_utf8 && decoders.code_page()) {
    if (decoders.raw() != nullptr)
      return {arena.Keep(std::move(contents)), decoders.raw()};
    return {arena.Keep(DecodeSingleByte(*decoders.code_page(), bytes)),
            &Utf8Decoder()};
  }
  // Strict UTF-8 (and the legacy code page's, when that is UTF-8 itself:
  // only then is a byte-order mark recognised), checked where it lies.
  const std::size_t bom = Utf8BomLength(bytes);
  CheckStrictUtf8(bytes.substr(bom));
  return {arena.Keep(std::move(contents)).substr(bom), &Utf8Decoder()};
}

}  // namespace

ExportDecoders::ExportDecoders(const Env& env)
    : code_page_(env.LegacyCodePage()) {
  if (code_page_ && TextDecoder::CanHoldRaw(*code_page_))
    raw_.emplace(*code_page_);
}

ExportText ReadExport(const Env& env, const std::string& path,
                      const ExportDecoders& decoders, TextArena& arena) {
  // A file that another program holds open for writing cannot be read at
  // that moment; it is tried twice the usual way, and a last time as UTF-8,
  // whose failure is the one the user sees.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return ReadOnce(env, path, /*strict_utf8=*/false, decoders, arena);
    } catch (const Error&) {
      // Dropped: the next attempt decides.
    }
  }
  return ReadOnce(env, path, /*strict_utf8=*/true, decoders, arena);
}

void ShareOneDecoder(const std::vector<ExportText*>& texts, TextArena& arena) {
  const bool any_utf8 = std::any_of(texts.begin(), texts.end(), [&](auto t) {
    return t->decoder == &Utf8Decoder();
  });
  if (!any_utf8) return;
  for (ExportText* text : texts) {
    if (text->decoder == &Utf8Decoder()) continue;
    text->text = arena.Keep(text->decoder->ToUtf8(text->text));
    text->decoder = &Utf8Decoder();
  }
}

LineReader::LineReader(std::string_view text)
    : next_(text.data()), end_(text.data() + text.size()) {}

bool LineReader::Next(std::string_view& line) {
  if (next_ == end_) return false;
  const char* stop = FindLineBreak(next_, end_);
  line = std::string_view(next_, static_cast<std::size_t>(stop - next_));
  next_ = stop;
  if (next_ != end_ && *next_ == '\r') ++next_;
  if (next_ != end_ && *next_ == '\n') ++next_;
  return true;
}

std::size_t CountLineFeeds(Workers& workers, std::string_view text) {
  // One pass of whole blocks (a county's export is counted about five
  // times faster so than by asking memchr for each line's end).
  constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  std::atomic<std::size_t> count = 0;
  workers.ForEachBlock(text.size(), kBlockBytes, [&](Block block) {
    count += CountByte(text.substr(block.begin, block.size()), '\n');
  });
  return count;
}

std::vector<std::string_view> CutIntoLineBlocks(std::string_view text,
                                                std::size_t block_bytes) {
  std::vector<std::string_view> blocks;
  const char* begin = text.data();
  const char* const end = begin + text.size();
  block_bytes = std::max<std::size_t>(block_bytes, 1);
  while (begin != end) {
    const char* cut = end;
    if (static_cast<std::size_t>(end - begin) > block_bytes) {
      cut = FindLineBreak(begin + block_bytes - 1, end);
      if (cut != end && *cut++ == '\r' && cut != end && *cut == '\n') ++cut;
    }
    blocks.emplace_back(begin, static_cast<std::size_t>(cut - begin));
    begin = cut;
  }
  return blocks;
}

void InFileOrder::Begin(std::size_t block) {
  std::unique_lock lock(mutex_);
  // Waiting only while another thread is at work, which will move on, a
  // block never waits for one that nobody has begun.
  ++waiting_;
  room_.wait(lock, [&] {
    return failed_ || block < next_ + kAhead || (!taking_ && reading_ == 0);
  });
  --waiting_;
  ++reading_;
}

void InFileOrder::WakeWaiting(std::unique_lock<ThreadLock>& lock) {
  // Only a reader held back wants to know, and most often none is: a
  // wake-up for nobody still costs some systems dearly.
  const bool any = waiting_ > 0;
  lock.unlock();
  if (any) room_.notify_all();
}

void InFileOrder::Read(std::size_t block,
                       const std::function<void(std::size_t)>& take) {
  std::unique_lock lock(mutex_);
  if (failed_) return;
  --reading_;
  read_[block] = true;
  // One thread takes at a time; the others leave their blocks to it.
  if (!taking_) {
    taking_ = true;
    while (!failed_ && next_ < read_.size() && read_[next_]) {
      const std::size_t taken = next_++;
      WakeWaiting(lock);
      take(taken);
      lock.lock();
    }
    taking_ = false;
  }
  WakeWaiting(lock);
}

void InFileOrder::Fail() {
  {
    const std::lock_guard lock(mutex_);
    failed_ = true;
  }
  room_.notify_all();
}

LineList SplitLines(std::string_view text) {
  LineList lines;
  lines.reserve(CountByte(text, '\n') + 1);
  LineReader reader(text);
  for (std::string_view line; reader.Next(line);) lines.push_back(line);
  return lines;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  SplitFields(line, fields);
  return fields;
}

void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  SplitFieldsUpTo(line, static_cast<std::size_t>(-1), fields);
}

void SplitFieldsUpTo(std::string_view line, std::size_t count,
                     std::vector<std::string_view>& fields) {
  fields.clear();
  if (line.empty()) return;
  std::size_t start = 0;
  while (fields.size() < count) {
    const std::size_t tab = FindTab(line, start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::optional<std::string_view> FieldOfLine(std::string_view line,
                                            std::size_t index) {
  if (line.empty()) return std::nullopt;
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t tab = FindTab(line, start);
    if (tab == std::string_view::npos) return std::nullopt;
    start = tab + 1;
  }
  const std::size_t end = FindTab(line, start);
  return line.substr(
      start, end == std::string_view::npos ? line.size() - start : end - start);
}

std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string_view CleanField(std::string_view text) {
  std::string_view trimmed = Trim(text);
  if (trimmed.size() >= 2 && trimmed.front() == '\'' &&
      trimmed.back() == '\'') {
    trimmed = trimmed.substr(1, trimmed.size() - 2);
  }
  return trimmed;
}

int FindColumn(const std::vector<std::string_view>& header,
               std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string_view field = Trim(header[i]);
    if (field.size() != name.size()) continue;
    bool same = true;
    // Bytes of multi-byte sequences are never ASCII letters, so folding
    // bytewise leaves other letters (Ł against ł) distinct.
    for (std::size_t k = 0; k < field.size() && same; ++k) {
      same = AsciiUpper(field[k]) == AsciiUpper(name[k]);
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::int32_t> ParseIntegerText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text.remove_prefix(i);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  if (text.front() == '$' || text.front() == 'x' || text.front() == 'X') {
    return ParseHexDigits(text.substr(1), negative);
  }
  if (text.size() >= 2 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X')) {
    return ParseHexDigits(text.substr(2), negative);
  }
  return ParseDecimalDigits(text, negative);
}

}  // namespace ankieta
