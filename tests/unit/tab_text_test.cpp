#include "tables/tab_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "memory_env.h"
#include "tables/code_page_text.h"
#include "temp_dir.h"

namespace ankieta {
namespace {

using namespace std::string_view_literals;
using Views = std::vector<std::string_view>;

// Expected word for word both from the strict decoder itself and from a read whose bytes are not
// valid UTF-8.
constexpr char kNoMapping[] =
    "No mapping for the Unicode character exists in the target multi-byte "
    "code page";

using testing::Cp1250;
using testing::MemoryEnv;

// The marks around each item keep apart lists that would otherwise look alike: no items give "[]",
// one empty item gives "[<>]".
std::string Show(const Views& views) {
  std::string out = "[";
  for (std::string_view v : views) out += "<" + std::string(v) + ">";
  return out + "]";
}

// CR, LF and CR LF each end a line, so "\n\r" ends two and leaves an empty line between. An end of
// line at the end of the text opens no further line, and a last line without one still counts. The
// sv suffix is needed for the texts with a zero byte, which would otherwise stop at it.
TEST(TabTextTest, SplitLines) {
  static const struct {
    std::string_view text;
    Views lines;
  } cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\n\nB", {"A", "", "B"}},
      {"A\n\rB", {"A", "", "B"}},
      {"A\r\r\nB", {"A", "", "B"}},
      {"A\rB", {"A", "B"}},
      {"A\r", {"A"}},
      {"A", {"A"}},
      {"A\r\nB", {"A", "B"}},
      {" \t \r\n", {" \t "}},
      {"a\0b\r\n\0"sv, {"a\0b"sv, "\0"sv}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(c.lines), Show(SplitLines(c.text)))
        << "text: " << ::testing::PrintToString(std::string(c.text));
  }
}

// The lines of the blocks, read one block at a time as the readers do.
Views LinesOfBlocks(const Views& blocks) {
  Views lines;
  for (std::string_view block : blocks) {
    LineReader reader(block);
    for (std::string_view line; reader.Next(line);) lines.push_back(line);
  }
  return lines;
}

// Cut at every block size, a text gives blocks of whole lines: together
// they are the text, each but the last ends after a line break without
// parting a CR from its LF and holds at least the size, and read block by
// block they give the text's lines.
TEST(LineBlocksTest, CutAtLineEndsAtEverySize) {
  static const std::string_view texts[] = {
      "",
      "a",
      "\r\n",
      "A\r\nB\r\n",
      "A\n\nB",
      "A\n\rB\r\r\n",
      "\r\r\n\n\r",
      "one line and no line break",
      "x\ty\r\n\r\n \t\r\nlast",
  };
  for (std::string_view text : texts) {
    for (std::size_t size = 1; size <= text.size() + 1; ++size) {
      const std::string label = ::testing::PrintToString(std::string(text)) +
                                " in blocks of " + std::to_string(size);
      const Views blocks = CutIntoLineBlocks(text, size);
      std::string joined;
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        joined += blocks[i];
        if (i + 1 == blocks.size()) break;
        EXPECT_GE(blocks[i].size(), size) << label;
        const char end = blocks[i].back();
        EXPECT_TRUE(end == '\n' || end == '\r') << label;
        EXPECT_FALSE(end == '\r' && blocks[i + 1].front() == '\n') << label;
      }
      EXPECT_EQ(text, joined) << label;
      EXPECT_EQ(Show(SplitLines(text)), Show(LinesOfBlocks(blocks))) << label;
    }
  }
}

// Blocks read at once on many workers hand their results over in file
// order, one at a time, each once, the first block read last.
TEST(LineBlocksTest, ResultsAreTakenInFileOrder) {
  std::string text;
  for (int i = 0; i < 300000; ++i)
    text += i % 7 == 0 ? "\r\n" : "line " + std::to_string(i) + "\n";
  ASSERT_GT(text.size(), 8 * kLineBlockBytes);
  Workers workers(8);
  Views taken;
  std::atomic<int> taking = 0;
  bool at_once = false;
  ReadLineBlocks<Views, int>(
      workers, text, [] { return 0; },
      [&](int&, std::string_view block) {
        if (block.data() == text.data())
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return LinesOfBlocks({block});
      },
      [&](const Views& lines) {
        if (taking++ != 0) at_once = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        taken.insert(taken.end(), lines.begin(), lines.end());
        --taking;
      });
  EXPECT_FALSE(at_once);
  EXPECT_TRUE(SplitLines(text) == taken);
}

// A taker slower than the readers holds them back rather than leave their
// results piling up, and a block that fails to be read fails the reading
// without leaving the others waiting for it.
TEST(LineBlocksTest, SlowTakerAndFailedBlock) {
  const std::string text(100 * kLineBlockBytes, '\n');
  Workers workers(8);
  std::atomic<std::size_t> waiting = 0;
  std::size_t most_waiting = 0;
  ReadLineBlocks<int, int>(
      workers, text, [] { return 0; },
      [&](int&, std::string_view) { return static_cast<int>(++waiting); },
      [&](int) {
        most_waiting = std::max<std::size_t>(most_waiting, waiting--);
        // Kept busy (a sleep this short may not sleep at all on Windows).
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
      });
  EXPECT_GT(most_waiting, 1u);
  EXPECT_LE(most_waiting, InFileOrder::kAhead + 8);

  const char* const failing = text.data() + 3 * kLineBlockBytes;
  auto read_failing = [&] {
    ReadLineBlocks<int, int>(
        workers, text, [] { return 0; },
        [&](int&, std::string_view block) {
          if (block.data() == failing) throw Error("unreadable");
          return 0;
        },
        [](int) {});
  };
  EXPECT_THROW(read_failing(), Error);
}

// An empty line has no fields at all, but a single tab makes two empty ones. Blanks and quotes are
// left in place, since removing them is the work of Trim and CleanField.
TEST(TabTextTest, SplitFields) {
  static const struct {
    std::string_view line;
    Views fields;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\tb\t", {"a", "b", ""}},
      {"\t", {"", ""}},
      {"\t\t\t", {"", "", "", ""}},
      {"   ", {"   "}},
      {"\ta", {"", "a"}},
      {"a\t\tb", {"a", "", "b"}},
      {" a \t 'b' ", {" a ", " 'b' "}},
  };
  // The vector starts with stale items and is passed on from case to case, so a split that
  // appended, or left old items behind, would show.
  Views reused = {"left", "over", "from", "before"};
  for (const auto& c : cases) {
    EXPECT_EQ(Show(c.fields), Show(SplitFields(c.line))) << c.line;
    SplitFields(c.line, reused);
    EXPECT_EQ(Show(c.fields), Show(reused)) << "reused vector: " << c.line;
    // Stopped after any number of fields, the split gives the first ones.
    for (std::size_t count = 0; count <= c.fields.size() + 1; ++count) {
      // The limits run from zero to one past the number of fields, which covers taking nothing,
      // stopping early and asking for more than there is.
      SplitFieldsUpTo(c.line, count, reused);
      const Views first(c.fields.begin(),
                        c.fields.begin() + std::min(count, c.fields.size()));
      EXPECT_EQ(Show(first), Show(reused)) << c.line << " up to " << count;
    }
  }
}

// Bytes up to the space are blank, zero and control characters included, and "!" is the first one
// above it. The bytes of Ł and ź are above it too, so signed comparison of characters would damage
// them.
TEST(TabTextTest, Trim) {
  static const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\r\n\x01\x1F", ""},
      {" a ", "a"},
      {"\t\r\na b\x01 ", "a b"},
      {"\0x\0"sv, "x"},
      {"a \t b", "a \t b"},
      // A no-break space is not blank to the exports.
      {"\u00A0x\u00A0", "\u00A0x\u00A0"},
      {" Łódź ", "Łódź"},
      {"!x!", "!x!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.trimmed, Trim(c.text))
        << ::testing::PrintToString(std::string(c.text));
  }
}

// Blanks go first, then one pair of single quotes, and what was inside the quotes is not trimmed
// again: "' x '" keeps its inner blanks. A pair needs two characters, so a lone quote stays, and
// three quotes leave one.
TEST(TabTextTest, CleanField) {
  static const struct {
    std::string_view text;
    std::string_view cleaned;
  } cases[] = {
      {"  '2024-01-15'  ", "2024-01-15"},
      {"\t'a'\t", "a"},
      {"'", "'"},
      {"''", ""},
      {"'''", "'"},
      {"''x''", "'x'"},
      {"' x '", " x "},
      {"'x", "'x"},
      {"x'", "x'"},
      {" x ", "x"},
      {"\"x\"", "\"x\""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.cleaned, CleanField(c.text)) << "<" << c.text << ">";
  }
}

// The header's names are trimmed and compared without regard to ASCII case, but the name looked
// for is taken as given. In the last case "@" and "`", like "[" and "{", differ by 0x20 just as
// letters of two cases do, so folding by that bit alone would wrongly give 0 instead of 1.
TEST(TabTextTest, FindColumn) {
  static const struct {
    const char* label;
    Views header;
    std::string_view name;
    int index;
  } cases[] = {
      {"exact", {"NUMER", "OPERAT"}, "OPERAT", 1},
      {"trimmed, ASCII case folded", {"X", " operat "}, "OPERAT", 1},
      {"control characters trimmed", {"\x01OPERAT\t"}, "OPERAT", 0},
      {"leftmost of two", {"Operat", "OPERAT"}, "OPERAT", 0},
      {"no-break space stays", {"OPERAT\u00A0"}, "OPERAT", -1},
      {"non-ASCII case differs", {"ŁODŹ"}, "łodź", -1},
      {"non-ASCII same", {"x", "Łodź"}, "ŁODź", 1},
      {"longer name", {"OPERATY"}, "OPERAT", -1},
      {"prefix of name", {"OPERA"}, "OPERAT", -1},
      {"name not trimmed", {"OPERAT"}, " OPERAT", -1},
      {"empty header", {}, "OPERAT", -1},
      {"letters next to @ and [", {"@_[", "`_{"}, "`_{", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.index, FindColumn(c.header, c.name)) << c.label;
  }
}

// Decimal text must fit 32 signed bits, while hexadecimal text fills the 32 bits and is then read
// as signed, so $FFFFFFFF is -1. A minus sign negates that result: -$FFFFFFFF is 1, and -$80000000
// wraps back to INT32_MIN. Leading zeros do not count towards the length.
TEST(TabTextTest, IntegerTextNumbers) {
  static const struct {
    std::string_view text;
    std::int32_t value;
  } cases[] = {
      {"7", 7},
      {"+5", 5},
      {"007", 7},
      {"0", 0},
      {"-0", 0},
      {"  -7", -7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"00000000002147483647", INT32_MAX},
      {"$1F", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"+$10", 16},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$7fffffff", INT32_MAX},
      {"-$80000000", INT32_MIN},
      {"-$FFFFFFFF", 1},
      {"$000000000FF", 255},
      {"  $1F", 31},
  };
  for (const auto& c : cases) {
    std::optional<std::int32_t> value = ParseIntegerText(c.text);
    // An assertion rather than an expectation, because the value is read on the next line.
    ASSERT_TRUE(value.has_value()) << "<" << c.text << ">";
    EXPECT_EQ(c.value, *value) << "<" << c.text << ">";
  }
}

// The decimal limits are passed by one on either side, and $123456789 has one digit too many for
// 32 bits. Spaces are accepted before the number but not after it or behind the sign, and a tab is
// not accepted even in front. The sign must come before the hexadecimal prefix.
TEST(TabTextTest, IntegerTextNotNumbers) {
  static const std::string_view cases[] = {
      "",
      "   ",
      "-",
      "+",
      "$",
      "0x",
      "x",
      "-$",
      "2147483648",
      "-2147483649",
      "99999999999999999999999",
      "1.5",
      "1,5",
      "7a",
      "1 000",
      "7 ",
      "- 1",
      "+-1",
      "--1",
      "\t7",
      "$123456789",
      "$ 1",
      "$g",
      "0x-1",
      "$-1",
      "0b1",
      "1e3",
      "x0x1",
      "\xD9\xA1",  // an Arabic-Indic digit one
  };
  for (std::string_view text : cases) {
    EXPECT_FALSE(ParseIntegerText(text).has_value()) << "<" << text << ">";
  }
}

// Each byte is looked up by itself and written as UTF-8, so the length may grow: \x81 becomes
// U+0081 in two bytes. A zero byte is kept and does not end the text.
TEST(TabTextTest, DecodeSingleByte) {
  static const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"plain ASCII\t\r\n", "plain ASCII\t\r\n"},
      {"\xA3\xF3\x64\x9F", "Łódź"},
      {"\x80", "€"},
      {"\x81", "\xC2\x81"},
      {"\0\xFF"sv, "\0\xCB\x99"sv},
      // A UTF-8 byte-order mark is three ordinary characters here.
      {"\xEF\xBB\xBFN", "ď»żN"},
  };
  const SingleByteCodePage table = Cp1250();
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, DecodeSingleByte(table, c.bytes))
        << ::testing::PrintToString(std::string(c.bytes));
  }
}

TEST(TabTextTest, DecodeSingleByteEveryWidth) {
  // One byte to each width of UTF-8, from one to four bytes.
  SingleByteCodePage table = Cp1250();
  // Digits are remapped so that the input can be typed as plain text. It also shows that ASCII
  // bytes go through the table and are not simply copied.
  table['1'] = U'a';
  table['2'] = U'é';
  table['3'] = U'€';
  table['4'] = U'\U0001F600';
  EXPECT_EQ("😀a€éa", DecodeSingleByte(table, "41321"));
}

// Decodes bytes piece by piece as the run does (appended to text already
// there, into a scratch string, and whole); each must give text.
void ExpectDecodedPiecewise(const SingleByteCodePage& table,
                            std::string_view bytes, std::string_view text) {
  const TextDecoder decoder(table);
  const std::string label = ::testing::PrintToString(std::string(bytes));
  EXPECT_EQ(text, decoder.ToUtf8(bytes)) << label;
  // The text already there must survive, since appending has to add behind it.
  std::string out = "before|";
  decoder.AppendDecoded(bytes, out);
  EXPECT_EQ("before|" + std::string(text), out) << label;
  // The old content of the scratch string must not show up in the result.
  std::string scratch = "old";
  EXPECT_EQ(text, decoder.Decode(bytes, scratch)) << label;
  EXPECT_EQ(text, DecodeSingleByte(table, bytes)) << label;
}

TEST(TabTextTest, DecodePiecewise) {
  // Every width of UTF-8; a long ASCII run before and after a wide
  // character (the copies of eight bytes at a time).
  SingleByteCodePage table = Cp1250();
  // With digits remapped the table no longer leaves ASCII as it is, so this covers the decoding
  // that cannot assume so; the next test covers the other.
  table['1'] = U'a';
  table['2'] = U'é';
  table['3'] = U'€';
  table['4'] = U'\U0001F600';
  // The sixteen letters make two full blocks of eight, with the wide character right behind or
  // right before them. A literal is broken after \xA3 because the letters a to f that follow would
  // be read as more digits of the escape.
  static const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"plain ASCII\t\r\n", "plain ASCII\t\r\n"},
      {"\xA3\xF3\x64\x9F", "Łódź"},
      {"\0\xFF"sv, "\0\xCB\x99"sv},
      {"41321", "😀a€éa"},
      {"abcdefghijklmnop4", "abcdefghijklmnop😀"},
      {"4abcdefghijklmnop", "😀abcdefghijklmnop"},
      {"\xA3"
       "abcdefgh\xA3"
       "abcdefgh2",
       "ŁabcdefghŁabcdefghé"},
  };
  for (const auto& c : cases) ExpectDecodedPiecewise(table, c.bytes, c.text);
}

TEST(TabTextTest, DecodePiecewiseAsciiRuns) {
  // With ASCII left as it is, long ASCII runs between wider characters; the
  // measuring that counts blocks of letters of A0-FF by their high bits.
  static const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvw"},
      {"\xA3"
       "abcdefghijklmnop\xA3"
       "abcdefgh",
       "ŁabcdefghijklmnopŁabcdefgh"},
      {"abcdefgh\xA3\xF3"
       "01234567\x80",
       "abcdefghŁó01234567€"},
      {"\x80\x80\x80\x80\x80\x80\x80\x80"
       "abcdefgh",
       "€€€€€€€€abcdefgh"},
      // Blocks of letters of A0-FF only, and with one of 80-9F among them.
      {"\xA5\xCA\xA3\xD1\xD3\xAF\xB9\xEA"
       "\xA5\xCA\xA3\xD1\xD3\xAF\x8C\xEA"
       "\xA5\x9F\xA3\xD1",
       "ĄĘŁŃÓŻąęĄĘŁŃÓŻŚęĄźŁŃ"},
  };
  const SingleByteCodePage table = Cp1250();
  for (const auto& c : cases) ExpectDecodedPiecewise(table, c.bytes, c.text);
  // Two letters beyond ASCII at every place and distance in a run of plain
  // ones: the plain bytes before each are copied with the block (eight or
  // sixteen bytes) around them.
  for (std::size_t first = 0; first < 20; ++first) {
    for (std::size_t gap = 0; gap < 18; ++gap) {
      std::string bytes(first, 'a');
      std::string text = bytes;
      bytes += '\xA3';
      text += "Ł";
      bytes += std::string(gap, 'b') + '\xF3' + std::string(17, 'c');
      text += std::string(gap, 'b') + "ó" + std::string(17, 'c');
      ExpectDecodedPiecewise(table, bytes, text);
    }
  }
  // A code page with a wider character among A0-FF: no shortcut for them.
  SingleByteCodePage wide = table;
  // The other bytes from A0 up take two bytes of UTF-8 in this table, the euro sign three. The
  // block of seven C0 and one A3 needs 7 * 3 + 2 = 23 bytes, where counting two for each would
  // give 16.
  wide[0xC0] = U'€';
  ExpectDecodedPiecewise(wide,
                         "\xC0\xC0\xC0\xC0\xC0\xC0\xC0\xA3"
                         "abc",
                         "€€€€€€€Łabc");
}

// One byte-order mark at the start is dropped, while a second one or one further on is text. The
// short sequences are the limits of each length and of the surrogate gap: U+0080, U+0800, U+D7FF,
// U+E000, U+10000 and U+10FFFF.
TEST(TabTextTest, DecodeStrictUtf8Accepts) {
  static const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\uFEFFabc", "abc"},
      {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"Łódź", "Łódź"},
      {"\xC2\x80", "\xC2\x80"},
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"\xEE\x80\x80", "\xEE\x80\x80"},
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"0123456789abcdefŁ", "0123456789abcdefŁ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, DecodeStrictUtf8(c.bytes))
        << ::testing::PrintToString(std::string(c.bytes));
  }
}

// Many of these lie just outside the limits accepted above: the highest overlong forms, both ends
// of the surrogates and the first code past U+10FFFF. The cut sequences check that the decoder
// does not read beyond the end, also after a run of ASCII.
TEST(TabTextTest, DecodeStrictUtf8Rejects) {
  static const struct {
    const char* label;
    std::string_view bytes;
  } cases[] = {
      {"windows-1250 letter", "\xA3\xF3\x64\x9F"},
      {"lone continuation byte", "\x80"},
      {"overlong two bytes", "\xC0\x80"},
      {"overlong two bytes C1", "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x9F\xBF"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
      {"surrogate", "\xED\xA0\x80"},
      {"last surrogate", "\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead F5", "\xF5\x80\x80\x80"},
      {"byte FF", "\xFF"},
      {"cut two-byte", "ab\xC5"},
      {"cut three-byte", "\xE2\x82"},
      {"cut four-byte", "\xF0\x9F\x98"},
      {"ASCII where continuation due", "\xC5\x41"},
      {"after a long ASCII run", "0123456789abcdefghij\xC5"},
      {"BOM then bad byte", "\xEF\xBB\xBF\xA3"},
  };
  for (const auto& c : cases) {
    try {
      DecodeStrictUtf8(c.bytes);
      // Reached when nothing was thrown; without it a decoder that accepts bad bytes would pass
      // the test.
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(kNoMapping, e.message()) << c.label;
    }
  }
}

TEST(TabTextTest, TextArenaKeepsTextsInPlace) {
  TextArena arena;
  std::string_view first = arena.Keep("first text, longer than any SSO");
  const char* address = first.data();
  // The lengths go from 0 to 49, mixing strings short enough to be stored inside the object with
  // longer ones. A thousand of them make the arena grow, which must not move the first text.
  for (int i = 0; i < 1000; ++i) arena.Keep(std::string(i % 50, 'x'));
  EXPECT_EQ(address, first.data());
  EXPECT_EQ("first text, longer than any SSO", first);
  EXPECT_EQ("short", arena.Keep("short"));
}

// Copies kept in blocks stay where they are and read back as given, across
// blocks and for a text larger than a block; the source may go.
TEST(TabTextTest, TextArenaCopiesStayInPlace) {
  TextArena arena;
  std::vector<std::pair<std::string, std::string_view>> kept;
  for (int i = 0; i < 60000; ++i) {
    std::string text = std::to_string(i) + "\tGKN." + std::to_string(i * 7);
    // At 0, 20000 and 40000 the text gets 3 MiB longer, so large copies fall between small ones
    // and the small ones after them must still land correctly.
    if (i % 20000 == 0) text += std::string(3 << 20, 'x');
    // The string is copied into the vector and the local one dies with the iteration, so the view
    // can hold good only if the arena has its own copy.
    kept.emplace_back(text, arena.Copy(text));
  }
  EXPECT_EQ("", arena.Copy(""));
  // Read back after all the copying, so that a later copy written over an earlier one is caught.
  // It stops at the first difference instead of reporting thousands.
  for (const auto& [text, copy] : kept) ASSERT_EQ(text, copy);
}

// The lines of an export as the run reads them (ReadExport), each decoded
// whole.
std::vector<std::string> ReadLines(const Env& env, const std::string& path) {
  TextArena arena;
  const ExportDecoders decoders(env);
  const ExportText text = ReadExport(env, path, decoders, arena);
  std::vector<std::string> lines;
  for (std::string_view line : SplitLines(text.text))
    lines.push_back(text.decoder->ToUtf8(line));
  return lines;
}

std::string ShowLines(const std::vector<std::string>& lines) {
  return Show(Views(lines.begin(), lines.end()));
}

// The line ends are mixed and the last line has none. A single read shows that nothing is tried
// again once the first attempt succeeds.
TEST(ReadExportTest, DecodesWithTheLegacyCodePage) {
  MemoryEnv env;
  env.files["x.tab"] = "NUMER\tOPERAT\r\n\xA3\xF3\x64\x9F\tP.1\nlast";
  EXPECT_EQ(Show({"NUMER\tOPERAT", "Łódź\tP.1", "last"}),
            ShowLines(ReadLines(env, "x.tab")));
  EXPECT_EQ(1, env.reads.load());
}

// Under this code page the mark turns into three letters stuck to the first column's name, so
// NUMER is not found. The columns after it are not affected.
TEST(ReadExportTest, ByteOrderMarkIsTextInALegacyCodePage) {
  MemoryEnv env;
  env.files["x.tab"] = "\xEF\xBB\xBFNUMER\tOPERAT\r\n";
  const std::vector<std::string> lines = ReadLines(env, "x.tab");
  ASSERT_EQ(1u, lines.size());
  Views header = SplitFields(lines[0]);
  EXPECT_EQ("ď»żNUMER", header[0]);
  EXPECT_EQ(-1, FindColumn(header, "NUMER"));
  EXPECT_EQ(1, FindColumn(header, "OPERAT"));
}

TEST(ReadExportTest, Utf8LegacyCodePageSkipsByteOrderMark) {
  MemoryEnv env;
  // No table here means that the legacy code page is UTF-8 itself, so the first read already
  // decodes strictly and skips the mark.
  env.SetCodePage(std::nullopt);
  env.files["x.tab"] = "\uFEFFŁódź\r\nb";
  EXPECT_EQ(Show({"Łódź", "b"}), ShowLines(ReadLines(env, "x.tab")));
}

TEST(ReadExportTest, Utf8LegacyCodePageRejectsBadBytes) {
  MemoryEnv env;
  env.SetCodePage(std::nullopt);
  env.files["x.tab"] = "a\xA3";
  try {
    ReadLines(env, "x.tab");
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(kNoMapping, e.message());
  }
  // Bytes that cannot be decoded count as a failed attempt just as an unreadable file does, so the
  // file is read three times before the error comes out.
  EXPECT_EQ(3, env.reads.load());
}

// The first two attempts decode with the legacy code page and the third as UTF-8. The same leading
// mark is therefore text on the second read and skipped on the third, and a lone \xA3 is a letter
// on one and an error on the other.
TEST(ReadExportTest, RetriesAFileThatCannotBeRead) {
  static const struct {
    const char* label;
    int failures;
    std::string_view bytes;
    Views lines;  // empty with message set: the attempts fail
    const char* message;
  } cases[] = {
      {"second read, legacy code page",
       1,
       "\xEF\xBB\xBF\xA3",
       {"ď»żŁ"},
       nullptr},
      {"third read, UTF-8 with mark skipped",
       2,
       "\uFEFFŁ\r\nb",
       {"Ł", "b"},
       nullptr},
      {"third read, not UTF-8", 2, "\xA3", {}, kNoMapping},
      {"never readable: the last message",
       -1,
       "a",
       {},
       "Cannot open file \"x.tab\". The process cannot access the file "
       "(read 3)."},
  };
  for (const auto& c : cases) {
    MemoryEnv env;
    env.files["x.tab"] = std::string(c.bytes);
    // The number says how many reads fail before one succeeds, and -1 makes them all fail. With 1
    // the second read succeeds, so two reads are counted below.
    env.FailReads(c.failures);
    if (c.message == nullptr) {
      EXPECT_EQ(Show(c.lines), ShowLines(ReadLines(env, "x.tab"))) << c.label;
      EXPECT_EQ(c.failures + 1, env.reads.load()) << c.label;
      continue;
    }
    try {
      ReadLines(env, "x.tab");
      ADD_FAILURE() << c.label << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(c.message, e.message()) << c.label;
    }
    EXPECT_EQ(3, env.reads.load()) << c.label;
  }
}

// An export held raw and split before it is decoded gives, field by field,
// the fields of the same lines decoded whole: with a code page that keeps
// tabs, line ends and blanks apart (held raw), one that makes a byte a tab
// (decoded whole when read), UTF-8, and after reads that fail, up to the last
// attempt's error.
TEST(ReadExportTest, FieldsDecodeAsTheWholeLinesDo) {
  // With this table a line has more tabs after decoding than before it, so splitting the raw bytes
  // would give too few fields.
  SingleByteCodePage to_ascii = Cp1250();
  to_ascii[0xA0] = U'\t';  // a high byte read as a tab
  static const std::string kBytes =
      "OPERAT\t\xA3\xF3\x64\x9F\r\n \xA0P.1\xA0\t\x80\t\n\xA3\tx\n";
  const struct {
    const char* label;
    std::optional<SingleByteCodePage> code_page;
    std::string bytes;
    int failures;
  } cases[] = {
      {"legacy code page", Cp1250(), kBytes, 0},
      {"a high byte read as a tab", to_ascii, kBytes, 0},
      {"UTF-8", std::nullopt, "OPERAT\tŁódź\r\n P.1\t€\n", 0},
      {"second read", Cp1250(), kBytes, 1},
      {"third read, as UTF-8", Cp1250(), "a\tŁ\r\nb", 2},
      {"third read, not UTF-8", Cp1250(), kBytes, 2},
      {"never readable", Cp1250(), kBytes, -1},
  };
  for (const auto& c : cases) {
    // Reads the same bytes in one of two orders: split and then decode each field, or decode the
    // line and then split. Each call has its own environment, so the failures and the read count
    // start afresh.
    auto read = [&](bool fieldwise) {
      MemoryEnv env;
      env.SetCodePage(c.code_page);
      env.files["x.tab"] = c.bytes;
      env.FailReads(c.failures);
      std::string result;
      try {
        TextArena arena;
        const ExportDecoders decoders(env);
        const ExportText text = ReadExport(env, "x.tab", decoders, arena);
        for (std::string_view line : SplitLines(text.text)) {
          // Named rather than passed on directly because the fields split from it are views into
          // it and are used through the loop below.
          const std::string whole = text.decoder->ToUtf8(line);
          result += "[";
          for (std::string_view field :
               SplitFields(fieldwise ? line : std::string_view(whole)))
            result +=
                "<" +
                (fieldwise ? text.decoder->ToUtf8(field) : std::string(field)) +
                ">";
          result += "]";
        }
      } catch (const Error& e) {
        // An error becomes the result, so the two orders must also fail with the same message.
        result = "error: " + e.message();
      }
      return result + " after " + std::to_string(env.reads.load()) + " reads";
    };
    // The two orders are compared with each other and not with a fixed text; the tests above check
    // the decoded text itself.
    EXPECT_EQ(read(false), read(true)) << c.label;
  }
}

// Which code pages' text can be held raw: split and compared as read.
TEST(TextDecoderTest, CodePagesThatHoldRawText) {
  SingleByteCodePage to_ascii = Cp1250();
  to_ascii[0xA0] = U'\t';
  SingleByteCodePage changes_ascii = Cp1250();
  changes_ascii['a'] = U'b';
  SingleByteCodePage two_alike = Cp1250();
  // Both bytes become U+FFFD, so texts that differ in the raw bytes would be equal once decoded.
  two_alike[0x81] = 0xFFFD;
  two_alike[0x83] = 0xFFFD;
  const struct {
    const char* label;
    SingleByteCodePage code_page;
    bool raw;
  } cases[] = {
      {"Windows-1250", Cp1250(), true},
      {"a high byte read as a tab", to_ascii, false},
      {"ASCII changed", changes_ascii, false},
      {"two bytes read alike", two_alike, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.raw, TextDecoder::CanHoldRaw(c.code_page)) << c.label;
}

TEST(ReadExportTest, MissingFileNamesItsFullPath) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "brak.tab").string();
  // The real environment is used here because the message has to carry the system's own text,
  // which the in-memory one cannot show.
  const Env& env = Env::Default();
  try {
    ReadLines(env, path);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    const std::string prefix = "Cannot open file \"" + path + "\". ";
    // Just the beginning is compared, since the system's text differs by platform and language;
    // the check below asks that there be some. A message shorter than the prefix is cut without an
    // error and fails the comparison.
    EXPECT_EQ(prefix, e.message().substr(0, prefix.size())) << e.message();
    EXPECT_GT(e.message().size(), prefix.size()) << "no system text";
  }
}

// Empty content is not a failed read: the result is no lines at all, not one empty line.
TEST(ReadExportTest, EmptyFileHasNoLines) {
  MemoryEnv env;
  env.files["x.tab"] = "";
  EXPECT_TRUE(ReadLines(env, "x.tab").empty());
}

}  // namespace
}  // namespace ankieta
