#ifndef ANKIETA_TABLES_TAB_TEXT_H_
#define ANKIETA_TABLES_TAB_TEXT_H_

// The tab-separated text format shared by the three exports: how a file's
// bytes are read and held, how they become lines and fields, how texts are
// trimmed and how a header column is found by name.
//
// Lines and fields are std::string_view into the export's text as held,
// which a TextArena owns. Splitting and trimming work alike on raw and on
// decoded text (see TextDecoder).

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/workers.h"
#include "platform/platform.h"
#include "platform/thread_sync.h"
#include "tables/code_page_text.h"
#include "tables/text_arena.h"

namespace ankieta {

// An export as the run holds it: its text, raw where its code page allows
// (see TextDecoder), and the decoder of that text. The arena given to
// ReadExport owns the text.
struct ExportText {
  std::string_view text;
  const TextDecoder* decoder = nullptr;
};

// The decoders of a run's exports: the legacy code page's, asked of the
// platform once, and UTF-8's.
class ExportDecoders {
 public:
  explicit ExportDecoders(const Env& env);

  // The legacy code page, or nullopt when it is UTF-8.
  const std::optional<SingleByteCodePage>& code_page() const {
    return code_page_;
  }
  // The decoder of text held raw in the legacy code page; nullptr when
  // that text cannot be held raw (it is decoded whole when read).
  const TextDecoder* raw() const { return raw_ ? &*raw_ : nullptr; }

 private:
  std::optional<SingleByteCodePage> code_page_;
  std::optional<TextDecoder> raw_;
};

// Reads an export whole. Its bytes are the legacy code page's: every byte
// decodes, and no byte-order mark is recognised unless the legacy code page
// is UTF-8. When the file cannot be read the read is tried once more, and
// then a last time as strict UTF-8 (a leading byte-order mark skipped).
// Raises the Error of the last attempt: "Cannot open file "<path>". <os
// text>" or "No mapping for the Unicode character exists in the target
// multi-byte code page".
ExportText ReadExport(const Env& env, const std::string& path,
                      const ExportDecoders& decoders, TextArena& arena);

// Makes the texts of a run's exports share one decoder, so that their keys
// compare as they are: where one export is UTF-8 (its last reading attempt
// was) and another raw, the raw one is decoded whole.
void ShareOneDecoder(const std::vector<ExportText*>& texts, TextArena& arena);

// The lines of one text, in order, numbered from 1 (the header); views into
// the text. Lines hold no CR or LF; every other character, NUL included, is
// kept.
using LineList = std::vector<std::string_view>;

// Splits text into lines at CR LF, LF or CR (LF CR is two breaks). A break
// at the very end adds no empty line; empty text gives no lines.
LineList SplitLines(std::string_view text);

// The same lines one at a time, for a reader that walks a county's export
// once and needs no list of them.
class LineReader {
 public:
  explicit LineReader(std::string_view text);
  // The next line; false after the last.
  bool Next(std::string_view& line);
  // The text after the lines given so far.
  std::string_view rest() const {
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }

 private:
  const char* next_;
  const char* end_;
};

// How many LF a text holds: its line count, give or take one, where lines
// end in LF or CR LF (for making room ahead). Counted on all workers.
std::size_t CountLineFeeds(Workers& workers, std::string_view text);

// ---- Reading in blocks of lines ---------------------------------------------
// A county's export is read on all workers in blocks of whole lines, each
// into a result of its own; the results are taken in file order, one at a
// time, while later blocks are still read. So a reader adds to its tables,
// counts lines and stops at the first faulty line as a walk in order would.

// The bytes a block holds at least (all but the last): lines enough to
// outweigh handing the block to a worker, and blocks enough for every
// worker to get many.
inline constexpr std::size_t kLineBlockBytes = std::size_t{256} << 10;

// Cuts text into blocks of whole lines: each block but the last holds at
// least block_bytes and ends just after a line break (a CR LF kept whole).
// The blocks' lines, in order, are the text's lines.
std::vector<std::string_view> CutIntoLineBlocks(
    std::string_view text, std::size_t block_bytes = kLineBlockBytes);

// Room for the lines of a block, made once without counting them: an
// export's lines run to a hundred bytes and more.
inline std::size_t RoomForLines(std::string_view block) {
  return block.size() / 64 + 1;
}

// Hands the results of blocks, read in any order, to a taker in block order:
// once a block is read, the blocks from the first not yet taken up to the
// first not yet read are taken, by one thread at a time. A block is begun
// only within kAhead blocks of the first not yet taken while the taker or
// a reader is at work (so that a taker slower than the readers does not
// leave their results piling up). Once a read or a take fails, nothing
// more is taken.
class InFileOrder {
 public:
  static constexpr std::size_t kAhead = 64;

  explicit InFileOrder(std::size_t blocks) : read_(blocks, false) {}
  void Begin(std::size_t block);
  void Read(std::size_t block, const std::function<void(std::size_t)>& take);
  void Fail();

 private:
  // Unlocks, and wakes the readers held back, if any.
  void WakeWaiting(std::unique_lock<ThreadLock>& lock);

  ThreadLock mutex_;
  ThreadCondition room_;
  std::vector<bool> read_;
  std::size_t next_ = 0;     // the first block not yet taken
  std::size_t reading_ = 0;  // blocks begun and not yet read
  std::size_t waiting_ = 0;  // readers held back in Begin
  bool taking_ = false;
  bool failed_ = false;
};

// Reads text's lines in blocks on all workers: read(state, block) reads a
// block's lines (a LineReader over it) into its Result with the state of
// its worker (make() makes one for each); take(result) gets the results in
// file order, one at a time.
template <typename Result, typename State, typename Make, typename ReadBlock,
          typename Take>
void ReadLineBlocks(Workers& workers, std::string_view text, const Make& make,
                    const ReadBlock& read, const Take& take) {
  const std::vector<std::string_view> blocks = CutIntoLineBlocks(text);
  std::vector<Result> results(blocks.size());
  InFileOrder order(blocks.size());
  workers.ForEachBlockWith<State>(
      blocks.size(), 1, make, [&](State& state, Block block) {
        order.Begin(block.begin);
        try {
          results[block.begin] = read(state, blocks[block.begin]);
          order.Read(block.begin, [&](std::size_t taken) {
            take(results[taken]);
            results[taken] = Result();  // its memory goes to later blocks
          });
        } catch (...) {
          order.Fail();
          throw;
        }
      });
}

// Cuts a line at every tab: k tabs give k + 1 fields; an empty line gives no
// fields. Fields are not trimmed.
std::vector<std::string_view> SplitFields(std::string_view line);

// The same split into fields, which is cleared first; a reader walking a
// million lines reuses one vector instead of allocating one per line.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields);

// The same split, stopped once count fields are found: a reader that needs
// the first few columns of a long line leaves the rest of it unread. The
// fields found are those SplitFields gives first.
void SplitFieldsUpTo(std::string_view line, std::size_t count,
                     std::vector<std::string_view>& fields);

// The field at index of a line, as SplitFields would give it, without
// splitting the rest; nullopt when the line has no such field.
std::optional<std::string_view> FieldOfLine(std::string_view line,
                                            std::size_t index);

// The field at index, or the empty text when the line has no such field.
inline std::string_view FieldAt(const std::vector<std::string_view>& fields,
                                std::size_t index) {
  return index < fields.size() ? fields[index] : std::string_view();
}

// Removes every leading and trailing character from U+0000 to U+0020, and
// nothing else (a no-break space stays).
std::string_view Trim(std::string_view text);

// Trims, then removes one pair of enclosing apostrophes.
std::string_view CleanField(std::string_view text);

// The index of the first header field that, trimmed, equals name ignoring the
// case of ASCII letters only; -1 when none does.
int FindColumn(const std::vector<std::string_view>& header,
               std::string_view name);

// The integer text rule: an optional sign and decimal digits within 32 bits,
// or a sign, one of the prefixes $ x X 0x 0X and at most eight significant
// hexadecimal digits (read as a 32-bit pattern). Leading spaces are skipped;
// anything else gives std::nullopt.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_TAB_TEXT_H_
