#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "export_files.h"
#include "memory_env.h"
#include "rule_zone.h"
#include "tables/code_page_text.h"
#include "tables/kontur_reader.h"
#include "tables/unused_lines.h"
#include "tables/zasob_reader.h"

namespace ankieta {
namespace {

using testing::ReadKonturFile;
using testing::ReadZasobFile;

// The whole text is compared, and the same message is expected whichever of the three columns is
// missing.
constexpr char kZasobHeaderMessage[] =
    "zasob.tab: brak wymaganych kolumn o nazwach (NUMER, OPERAT, "
    "D_PRZYJECIA). Plik należy wyeksportować z włączoną opcją \"Eksportuj "
    "nazwy pól\".";
constexpr char kKonturHeaderMessage[] =
    "kontur.tab: brak wymaganych kolumn o nazwach (OPERAT, "
    "DATA_ZATWIERDZENIA). Plik należy wyeksportować z włączoną opcją "
    "\"Eksportuj nazwy pól\".";

// Central European winter time all year: UTC+01:00.
class WinterZone : public TimeZone {
 public:
  // Times are in milliseconds, so the hour is 3600 * 1000. 23:30 on 15 January becomes 00:30 on
  // the 16th, which the tests of ISO times rely on.
  WallMillis UtcToLocal(WallMillis utc) const override {
    return utc + 3600 * 1000;
  }
  // The offset is in seconds and is never nullopt, so no local time counts as skipped in this
  // zone.
  std::optional<std::int32_t> OffsetAtLocal(WallMillis) const override {
    return 3600;
  }
};

// ASCII letters compared without case, every other byte as it is: enough of
// a collation to show which of two lines the register keeps.
class AsciiCaseCollator : public Collator {
 public:
  // Comparing through the sort keys means that this order and the order of the keys cannot
  // disagree.
  int Compare(std::string_view a, std::string_view b) const override {
    return SortKey(a).compare(SortKey(b));
  }
  // A key has one byte for each byte of text, so cutting the text first gives the same bytes as
  // cutting the finished key. "kp.1" with max_bytes 2 gives "KP".
  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    std::string key(text.substr(0, std::min(max_bytes, text.size())));
    for (char& c : key) {
      // The bytes of a UTF-8 letter such as "ł" lie outside 'a' to 'z' whether char is signed or
      // not, so they pass through unchanged.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
  }
  // The class has no state, so a fresh object orders texts exactly as this one does.
  std::unique_ptr<Collator> Clone() const override {
    return std::make_unique<AsciiCaseCollator>();
  }
};

// The one export a test reads, served from memory under both names, in a
// fixed zone.
class ReaderEnv : public testing::MemoryEnv {
 public:
  // The call belongs in the body: zone_ is constructed after the base class but before the body
  // runs.
  ReaderEnv() { SetZone(zone_); }
  // A second call replaces the bytes under both names, which lets one test load two different
  // lists in turn.
  void SetFile(const std::string& bytes) {
    files["zasob.tab"] = bytes;
    files["kontur.tab"] = bytes;
  }

 private:
  WinterZone zone_;
};

// The record a map holds under key (the test fails without one).
TZasobRec At(const ZasobMap& map, std::string_view key) {
  // Find gives a record number, not a record; kNone has to be ruled out before the number is used
  // as an index.
  const std::uint32_t number = map.Find(key);
  if (number == ZasobRecords::kNone)
    throw std::out_of_range("no record under " + std::string(key));
  // The record is returned by value. Callers that bind it to a const reference keep that temporary
  // alive until the end of their scope.
  return map.records().At(number);
}

bool Holds(const ZasobMap& map, std::string_view key) {
  return map.Find(key) != ZasobRecords::kNone;
}

// The result is a whole day, so comparing a read date with it also checks that no time of day is
// left over.
TDateTime Day(int year, int month, int day) {
  return testing::DaysFromCivil(year, month, day);
}

// The acceptance register read from bytes, with its three tables.
struct Zasob {
  Zasob() = default;
  explicit Zasob(std::string bytes) { Read(std::move(bytes)); }
  void Read(std::string bytes) {
    env.SetFile(std::move(bytes));
    ReadZasobFile(env, workers, "zasob.tab", arena, records, by_numer,
                  by_operat, unused);
  }
  ReaderEnv env;
  Workers workers{env.ProcessorCount()};
  TextArena arena;
  ZasobRecords records;
  ZasobMap by_numer{records, ZasobMap::Key::kKerg};
  ZasobMap by_operat{records, ZasobMap::Key::kOperat};
  AsciiCaseCollator collator;
  UnusedLines unused{collator};
};

// The message of the error that reading bytes raises; the tables stay as
// the reader left them.
std::string ReadError(Zasob& zasob, std::string bytes) {
  try {
    zasob.Read(std::move(bytes));
  } catch (const Error& e) {
    return e.message();
  }
  return "(no error)";
}

std::string ZasobError(std::string bytes) {
  Zasob zasob;
  return ReadError(zasob, std::move(bytes));
}

// The brackets make line boundaries and trailing blanks visible: "a" and "b" give <a><b>, while
// "ab" gives <ab>.
std::string Lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::string_view line : lines) out += "<" + std::string(line) + ">";
  return out;
}

TEST(ZasobReaderTest, ReadsRecordsIntoBothMapsAndTheUnusedLines) {
  // The last line is in code page 1250 and must come out as UTF-8 "Łódź". It also ends before the
  // UWAGI field, which does no harm because its date is there.
  Zasob zasob(
      "NUMER\tOPERAT\tD_PRZYJECIA\tUWAGI\r\n"
      "KERG-1\tP.1\t15.01.2024\tx\r\n"
      " KERG-2 \t 'P.2'\t2024-02-03 14:45\t\r\n"
      "\xA3\xF3\x64\x9F\tP.3\t2024-01-15T23:30:00\r\n");
  ASSERT_EQ(3u, zasob.by_numer.size());
  ASSERT_EQ(3u, zasob.by_operat.size());

  const TZasobRec& first = At(zasob.by_numer, "KERG-1");
  EXPECT_EQ("P.1", first.OPERAT);
  EXPECT_EQ(Day(2024, 1, 15), first.DataPrzyjecia);
  EXPECT_EQ("KERG-1\tP.1\t15.01.2024\tx", first.SourceLine);

  // Keys trimmed, apostrophes kept; the time of day is cut off.
  const TZasobRec& second = At(zasob.by_operat, "'P.2'");
  EXPECT_EQ("KERG-2", second.KERG);
  EXPECT_EQ(Day(2024, 2, 3), second.DataPrzyjecia);
  EXPECT_EQ(" KERG-2 \t 'P.2'\t2024-02-03 14:45\t", second.SourceLine);

  // An ISO time without zone is UTC: late evening is the next local day.
  const TZasobRec& third = At(zasob.by_numer, "Łódź");
  EXPECT_EQ(Day(2024, 1, 16), third.DataPrzyjecia);

  // The expected order follows the first bytes: a blank is below "K", and the first UTF-8 byte of
  // "Ł" is above it. The lines are kept untrimmed, so the leading blank counts.
  EXPECT_EQ(
      Lines({" KERG-2 \t 'P.2'\t2024-02-03 14:45\t",
             "KERG-1\tP.1\t15.01.2024\tx", "Łódź\tP.3\t2024-01-15T23:30:00"}),
      Lines(zasob.unused.SortedLines()));
}

// A line that ends before the date column is passed over, whereas one that reaches the column with
// an empty date is an error, as the Errors test shows with "K\tP\t".
TEST(ZasobReaderTest, NothingToReadIsNoError) {
  static const struct {
    const char* label;
    const char* bytes;
  } cases[] = {
      {"empty file", ""},
      {"header only", "NUMER\tOPERAT\tD_PRZYJECIA\r\n"},
      {"header and blank lines", "NUMER\tOPERAT\tD_PRZYJECIA\r\n\r\n \t \n"},
      {"lines too short for the date", "NUMER\tOPERAT\tD_PRZYJECIA\nK1\tP1\n"},
  };
  for (const auto& c : cases) {
    Zasob zasob(c.bytes);
    EXPECT_EQ(0u, zasob.by_numer.size()) << c.label;
    EXPECT_EQ(0u, zasob.by_operat.size()) << c.label;
    EXPECT_EQ(0u, zasob.unused.size()) << c.label;
  }
}

TEST(ZasobReaderTest, FindsColumnsByNameInAnyOrder) {
  static const struct {
    const char* label;
    const char* bytes;
    const char* kerg;
    const char* operat;
  } cases[] = {
      {"case and spaces", "numer\t Operat \td_przyjecia\nK\tP\t15.01.2024\n",
       "K", "P"},
      {"reordered", "D_PRZYJECIA\tX\tOPERAT\tNUMER\n15.01.2024\t-\tP\tK\n", "K",
       "P"},
      {"first of two",
       "NUMER\tOPERAT\tNUMER\tD_PRZYJECIA\nK\tP\tK2\t15.01.2024", "K", "P"},
      // With the date first, a line ending after the operat still has its
      // date; the number beyond its end reads as empty.
      {"date first", "D_PRZYJECIA\tOPERAT\tNUMER\n15.01.2024\tP\n", "", "P"},
  };
  for (const auto& c : cases) {
    Zasob zasob(c.bytes);
    // This holds for the case without a number too: the record is filed under the empty key like
    // any other.
    ASSERT_EQ(1u, zasob.by_numer.size()) << c.label;
    // Records are numbered from 0, so the single record can be fetched without going through a
    // map.
    const TZasobRec record = zasob.records.At(0);
    EXPECT_EQ(c.kerg, record.KERG) << c.label;
    EXPECT_EQ(c.operat, record.OPERAT) << c.label;
    EXPECT_EQ(Day(2024, 1, 15), record.DataPrzyjecia) << c.label;
    EXPECT_TRUE(Holds(zasob.by_operat, c.operat)) << c.label;
  }
}

TEST(ZasobReaderTest, Errors) {
  static const struct {
    const char* label;
    const char* bytes;
    std::string message;
  } cases[] = {
      {"no NUMER", "OPERAT\tD_PRZYJECIA\n", kZasobHeaderMessage},
      {"no OPERAT", "NUMER\tD_PRZYJECIA\nK\t15.01.2024\n", kZasobHeaderMessage},
      {"no date, blank data", "NUMER\tOPERAT\n\n\n", kZasobHeaderMessage},
      {"date name with no-break space", "NUMER\tOPERAT\tD_PRZYJECIA\u00A0\n",
       kZasobHeaderMessage},
      {"byte-order mark on the first name",
       "\xEF\xBB\xBFNUMER\tOPERAT\tD_PRZYJECIA\n", kZasobHeaderMessage},
      {"empty date, lines counted with header and blanks",
       "NUMER\tOPERAT\tD_PRZYJECIA\n\n \t\nK\tP\t\n",
       "zasob.tab: niepoprawna D_PRZYJECIA w wierszu 4 ()"},
      {"field quoted as split",
       "NUMER\tOPERAT\tD_PRZYJECIA\nK\tP\t 31.02.2024 \n",
       "zasob.tab: niepoprawna D_PRZYJECIA w wierszu 2 ( 31.02.2024 )"},
      {"first bad line wins",
       "NUMER\tOPERAT\tD_PRZYJECIA\r\nK\tP\t15.01."
       "2024\r\nK\tP\tx\r\nK\tP\ty\r\n",
       "zasob.tab: niepoprawna D_PRZYJECIA w wierszu 3 (x)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.message, ZasobError(c.bytes)) << c.label;
  }
}

TEST(ZasobReaderTest, RecordsBeforeABadDateStay) {
  ReaderEnv env;
  env.SetFile("NUMER\tOPERAT\tD_PRZYJECIA\nK1\tP1\t15.01.2024\nK2\tP2\tzle\n");
  TextArena arena;
  ZasobRecords records;
  ZasobMap by_numer(records, ZasobMap::Key::kKerg);
  ZasobMap by_operat(records, ZasobMap::Key::kOperat);
  AsciiCaseCollator collator;
  UnusedLines unused(collator);
  Workers workers(env.ProcessorCount());
  EXPECT_THROW(ReadZasobFile(env, workers, "zasob.tab", arena, records,
                             by_numer, by_operat, unused),
               Error);
  EXPECT_TRUE(Holds(by_numer, "K1"));
  EXPECT_FALSE(Holds(by_numer, "K2"));
  EXPECT_EQ(1u, records.size());
  EXPECT_FALSE(unused.sorted());
}

// A county's register is ordered on other threads while the maps are
// filled; a wrong date still ends the read with the records and lines
// before it kept, and none after.
TEST(ZasobReaderTest, CountySizedRegisterWithAndWithoutAWrongDate) {
  for (const bool wrong : {false, true}) {
    std::string bytes = "NUMER\tOPERAT\tD_PRZYJECIA\n";
    for (int i = 0; i < 25000; ++i) {
      // Every tenth line repeats the number of the one before it.
      const int number = i % 10 == 9 ? i - 1 : i;
      bytes += "K" + std::to_string(number) + "\tP" + std::to_string(i) + "\t" +
               (wrong && i == 22000 ? "zle" : "15.01.2024") + "\n";
    }
    ReaderEnv env;
    env.SetFile(bytes);
    TextArena arena;
    ZasobRecords records;
    ZasobMap by_numer(records, ZasobMap::Key::kKerg);
    ZasobMap by_operat(records, ZasobMap::Key::kOperat);
    AsciiCaseCollator collator;
    UnusedLines unused(collator);
    Workers workers(env.ProcessorCount());
    const int read = wrong ? 22000 : 25000;
    std::string error = "(no error)";
    try {
      ReadZasobFile(env, workers, "zasob.tab", arena, records, by_numer,
                    by_operat, unused);
    } catch (const Error& e) {
      error = e.message();
    }
    EXPECT_EQ(wrong ? "zasob.tab: niepoprawna D_PRZYJECIA w wierszu 22002 (zle)"
                    : "(no error)",
              error);
    EXPECT_EQ(static_cast<std::size_t>(read), by_operat.size()) << wrong;
    EXPECT_EQ(static_cast<std::size_t>(read - read / 10), by_numer.size())
        << wrong;
    EXPECT_EQ(static_cast<std::size_t>(read), records.size()) << wrong;
    // Made by the reader unless a date is wrong.
    EXPECT_EQ(!wrong, unused.sorted()) << wrong;
    if (!wrong) {
      EXPECT_EQ(static_cast<std::size_t>(read), unused.size());
    }
    EXPECT_EQ("P" + std::to_string(read - 1),
              At(by_operat, "P" + std::to_string(read - 1)).OPERAT);
    // The repeated number holds the later line.
    EXPECT_EQ("P9", At(by_numer, "K8").OPERAT);
    EXPECT_EQ("K8", At(by_operat, "P8").KERG);
  }
}

// A county's register read in blocks stops at the first wrong date in file
// order, whichever block it lies in, and counts the lines of every block
// before it, blank ones too; the records before it fill the maps.
TEST(ZasobReaderTest, FirstWrongDateInFileOrderAcrossBlocks) {
  static const struct {
    const char* label;
    std::vector<int> wrong;  // data lines with a wrong date
    int blank_every;         // a blank line after every so many, or 0
    int message_line;
  } cases[] = {
      {"in a later block", {40000}, 0, 40002},
      {"in an early block and a later one", {3000, 40000}, 0, 3002},
      {"after blank lines in every block", {40000}, 5, 48002},
  };
  for (const auto& c : cases) {
    std::string bytes = "NUMER\tOPERAT\tD_PRZYJECIA\r\n";
    for (int i = 0; i < 45000; ++i) {
      const bool wrong =
          std::find(c.wrong.begin(), c.wrong.end(), i) != c.wrong.end();
      bytes += "K" + std::to_string(i) + "\tP" + std::to_string(i) + "\t" +
               (wrong ? "zle" : "15.01.2024") + "\r\n";
      if (c.blank_every > 0 && i % c.blank_every == c.blank_every - 1)
        bytes += i % 2 == 0 ? "\r\n" : " \t\r\n";
    }
    ASSERT_GT(bytes.size(), 4 * kLineBlockBytes);
    const int first_wrong = c.wrong.front();
    Zasob zasob;
    EXPECT_EQ("zasob.tab: niepoprawna D_PRZYJECIA w wierszu " +
                  std::to_string(c.message_line) + " (zle)",
              ReadError(zasob, bytes))
        << c.label;
    EXPECT_EQ(static_cast<std::size_t>(first_wrong), zasob.by_numer.size())
        << c.label;
    EXPECT_TRUE(Holds(zasob.by_operat, "P" + std::to_string(first_wrong - 1)))
        << c.label;
    EXPECT_FALSE(Holds(zasob.by_operat, "P" + std::to_string(first_wrong + 1)))
        << c.label;
  }
}

// Blocks are cut only after a line break: a line across the place where a
// block could end, or a CR LF on both sides of it, is read as one line.
TEST(ZasobReaderTest, LinesAtTheEdgeOfABlock) {
  static const struct {
    const char* label;
    std::size_t cr_at;  // where the line's CR lies in the text after the header
  } cases[] = {
      {"CR LF across the edge", kLineBlockBytes - 1},
      {"CR LF just before the edge", kLineBlockBytes - 2},
      {"a line across the edge", kLineBlockBytes + 300},
  };
  for (const auto& c : cases) {
    std::string data;
    int lines = 1;  // the header
    for (int i = 0; data.size() + 100 < kLineBlockBytes - 1; ++i, ++lines)
      data += "K" + std::to_string(i) + "\tP" + std::to_string(i) +
              "\t15.01.2024\r\n";
    std::string edge = "KE\tPE\t15.01.2024\t";
    edge += std::string(c.cr_at - data.size() - edge.size(), 'u');
    data += edge + "\r\nKA\tPA\t16.01.2024\r\n\r\nKB\tPB\tzle\r\n";
    Zasob zasob;
    EXPECT_EQ("zasob.tab: niepoprawna D_PRZYJECIA w wierszu " +
                  std::to_string(lines + 4) + " (zle)",
              ReadError(zasob, "NUMER\tOPERAT\tD_PRZYJECIA\r\n" + data))
        << c.label;
    EXPECT_EQ(edge, At(zasob.by_numer, "KE").SourceLine) << c.label;
    EXPECT_EQ("PE", At(zasob.by_numer, "KE").OPERAT) << c.label;
    EXPECT_EQ(Day(2024, 1, 16), At(zasob.by_operat, "PA").DataPrzyjecia)
        << c.label;
    EXPECT_EQ(static_cast<std::size_t>(lines + 1), zasob.by_numer.size())
        << c.label;
  }
}

TEST(ZasobReaderTest, LaterLineReplacesUnderTheSameKey) {
  Zasob zasob(
      "NUMER\tOPERAT\tD_PRZYJECIA\n"
      "K\tP.1\t15.01.2024\n"
      "K\tP.2\t16.01.2024\n");
  ASSERT_EQ(1u, zasob.by_numer.size());
  EXPECT_EQ("P.2", At(zasob.by_numer, "K").OPERAT);
  EXPECT_EQ(Day(2024, 1, 16), At(zasob.by_numer, "K").DataPrzyjecia);
  ASSERT_EQ(2u, zasob.by_operat.size());
  EXPECT_EQ(Day(2024, 1, 15), At(zasob.by_operat, "P.1").DataPrzyjecia);
  EXPECT_EQ(Day(2024, 1, 16), At(zasob.by_operat, "P.2").DataPrzyjecia);
  // Unused lines are gathered by line and not by key, so the line of a replaced record remains.
  EXPECT_EQ(2u, zasob.unused.size());
}

// Lines sharing a number or an operat replace records under one key but
// not under the other, so the two maps can hold records of different lines.
TEST(ZasobReaderTest, EachMapKeepsTheLastLineUnderItsOwnKey) {
  Zasob zasob(
      "NUMER\tOPERAT\tD_PRZYJECIA\n"
      "K1\tP1\t15.01.2024\n"
      "K1\tP2\t15.01.2024\n"  // K1 now names P2; P1 stays K1's
      "K2\tP3\t15.01.2024\n"
      "K3\tP3\t15.01.2024\n"  // P3 now names K3; K2 stays P3's
      "K4\tP4\t15.01.2024\n"
      "K4\tP4\t16.01.2024\n");
  static const struct {
    // Chooses the map to search: true means by_numer, with other_key then an operat; false means
    // by_operat, with other_key then a number.
    bool by_numer;
    const char* key;
    const char* other_key;  // the record's key in the other map
    TDateTime day;
  } cases[] = {
      {true, "K1", "P2", Day(2024, 1, 15)},
      {false, "P1", "K1", Day(2024, 1, 15)},
      {false, "P2", "K1", Day(2024, 1, 15)},
      {true, "K2", "P3", Day(2024, 1, 15)},
      {true, "K3", "P3", Day(2024, 1, 15)},
      {false, "P3", "K3", Day(2024, 1, 15)},
      {true, "K4", "P4", Day(2024, 1, 16)},
      {false, "P4", "K4", Day(2024, 1, 16)},
  };
  for (const auto& c : cases) {
    const TZasobRec record =
        At(c.by_numer ? zasob.by_numer : zasob.by_operat, c.key);
    // The field checked is the one that was not used for the lookup, which shows which line the
    // record came from. K1 leads to P2, yet P1 still leads to K1.
    EXPECT_EQ(c.other_key, c.by_numer ? record.OPERAT : record.KERG) << c.key;
    EXPECT_EQ(c.day, record.DataPrzyjecia) << c.key;
  }
}

TEST(ZasobReaderTest, KeysCompareExactlyButLinesByCollation) {
  Zasob zasob(
      "NUMER\tOPERAT\tD_PRZYJECIA\n"
      "k\tp.1\t15.01.2024\n"
      "K\tP.1\t15.01.2024\n");
  ASSERT_EQ(2u, zasob.by_numer.size());
  ASSERT_EQ(2u, zasob.by_operat.size());
  EXPECT_EQ("k\tp.1\t15.01.2024", At(zasob.by_operat, "p.1").SourceLine);
  EXPECT_EQ("K\tP.1\t15.01.2024", At(zasob.by_operat, "P.1").SourceLine);
  // The two lines differ just in case, so the collator finds them equal and one is kept, the
  // earlier in the file. The maps above compare keys byte for byte and hold both.
  EXPECT_EQ(Lines({"k\tp.1\t15.01.2024"}), Lines(zasob.unused.SortedLines()));
}

TEST(ZasobReaderTest, LineKeepsItsTrailingBlanks) {
  // Just the line break is taken off the line; the blanks after the last tab stay, although the
  // keys are trimmed.
  Zasob zasob("NUMER\tOPERAT\tD_PRZYJECIA\r\nK \tP \t15.01.2024\t  \r\n");
  const TZasobRec& record = At(zasob.by_numer, "K");
  EXPECT_EQ("P", record.OPERAT);
  EXPECT_EQ("K \tP \t15.01.2024\t  ", record.SourceLine);
  EXPECT_EQ(Lines({"K \tP \t15.01.2024\t  "}),
            Lines(zasob.unused.SortedLines()));
}

TEST(ZasobReaderTest, DateReadAsZeroGivesNoAcceptanceDay) {
  // This text is accepted as a date with the value 0, unlike "31.02.2024", which stops the load. A
  // day of 0 therefore does not mean that an error was raised.
  Zasob zasob("NUMER\tOPERAT\tD_PRZYJECIA\nK\tP\t1.2.3.4\n");
  EXPECT_EQ(0, At(zasob.by_numer, "K").DataPrzyjecia);
}

// The approval list read from bytes.
struct Kontur {
  explicit Kontur(std::string bytes) {
    env.SetFile(std::move(bytes));
    ReadKonturFile(env, workers, "kontur.tab", arena, approvals);
  }
  ReaderEnv env;
  Workers workers{env.ProcessorCount()};
  TextArena arena;
  std::vector<TKonturRec> approvals;
};

TEST(KonturReaderTest, ReadsApprovalsInFileOrder) {
  Kontur kontur(
      "ID\t operat \tDATA_ZATWIERDZENIA\r\n"
      "1\tP.1\t05.03.2024\r\n"
      "2\t 'P.2' \t2024-03-05 10:00\r\n"
      "\r\n"
      " \t \r\n"
      "3\tP.1\t\r\n"
      "4\tP.1\t31.02.2024\r\n"
      "5\tP.3\t1.2.3.4\r\n"
      "6\tP.4\t2024-03-05T23:30:00\r\n"
      "7\tP.5\r\n"
      "8\tP.1\t06.03.2024");
  static const struct {
    const char* operat;
    // Tells a missing or wrong date from one read as 0, since day is 0 in both cases.
    bool has_zatw;
    TDateTime day;
  } expected[] = {
      {"P.1", true, Day(2024, 3, 5)},
      {"'P.2'", true, Day(2024, 3, 5)},
      {"P.1", false, 0},
      {"P.1", false, 0},
      {"P.3", true, 0},
      {"P.4", true, Day(2024, 3, 6)},
      {"P.1", true, Day(2024, 3, 6)},
  };
  const std::vector<TKonturRec>& approvals = kontur.approvals;
  // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
  ASSERT_EQ(std::size(expected), approvals.size());
  for (std::size_t i = 0; i < approvals.size(); ++i) {
    EXPECT_EQ(expected[i].operat, approvals[i].Operat) << "approval " << i;
    EXPECT_EQ(expected[i].has_zatw, approvals[i].HasZatw) << "approval " << i;
    EXPECT_EQ(expected[i].day, approvals[i].DataZatw) << "approval " << i;
  }
}

TEST(KonturReaderTest, AppendsToTheList) {
  ReaderEnv env;
  env.SetFile("OPERAT\tDATA_ZATWIERDZENIA\nP.2\t05.03.2024\n");
  TextArena arena;
  std::vector<TKonturRec> approvals(1);
  approvals[0].Operat = "P.1";
  Workers workers(env.ProcessorCount());
  ReadKonturFile(env, workers, "kontur.tab", arena, approvals);
  ASSERT_EQ(2u, approvals.size());
  EXPECT_EQ("P.1", approvals[0].Operat);
  EXPECT_EQ("P.2", approvals[1].Operat);
}

TEST(KonturReaderTest, OperatsKeptApartFromTheListsText) {
  // The operats are copied out of the list's text one after another; two
  // lists read into one arena and one vector keep every operat whole, empty
  // ones included.
  ReaderEnv env;
  env.SetFile(
      "OPERAT\tDATA_ZATWIERDZENIA\n P.10 \t05.03.2024\n\t05.03.2024\n"
      "\xA3\xF3\x64\x9F.7\t\nx\t1\n");
  TextArena arena;
  std::vector<TKonturRec> approvals;
  Workers workers(env.ProcessorCount());
  ReadKonturFile(env, workers, "kontur.tab", arena, approvals);
  env.SetFile("OPERAT\tDATA_ZATWIERDZENIA\nP.2\t05.03.2024\n");
  ReadKonturFile(env, workers, "kontur.tab", arena, approvals);
  static const char* const expected[] = {"P.10", "", "Łódź.7", "x", "P.2"};
  ASSERT_EQ(std::size(expected), approvals.size());
  for (std::size_t i = 0; i < approvals.size(); ++i)
    EXPECT_EQ(expected[i], approvals[i].Operat) << "approval " << i;
}

TEST(KonturReaderTest, ApprovalsOutliveTheListsText) {
  // The list's text goes once it is read (a hundred megabytes in a county):
  // no approval of a county's list, read in blocks, may keep anything of it.
  std::string bytes = "OPERAT\tDATA_ZATWIERDZENIA\n";
  constexpr int kApprovals = 400000;  // about 8 MB
  for (int i = 0; i < kApprovals; ++i)
    bytes += "P." + std::to_string(i) + "\t05.03.2024\n";
  ReaderEnv env;
  TextArena arena;
  std::vector<TKonturRec> approvals;
  Workers workers(env.ProcessorCount());
  LoadKonturTable(env, workers, {bytes, &Utf8Decoder()}, arena, approvals);
  std::fill(bytes.begin(), bytes.end(), '#');
  ASSERT_EQ(std::size_t{kApprovals}, approvals.size());
  for (int i = 0; i < kApprovals; ++i) {
    ASSERT_EQ("P." + std::to_string(i), approvals[i].Operat)
        << "approval " << i;
    ASSERT_EQ(Day(2024, 3, 5), approvals[i].DataZatw) << "approval " << i;
  }
}

// A line holding just a tab counts as blank, and "P.1" ends before its date, so neither gives an
// approval.
TEST(KonturReaderTest, NothingToRead) {
  static const char* const cases[] = {
      "",
      "OPERAT\tDATA_ZATWIERDZENIA\r\n",
      "OPERAT\tDATA_ZATWIERDZENIA\r\n\r\n\t\r\nP.1\r\n",
  };
  for (const char* bytes : cases) {
    EXPECT_TRUE(Kontur(bytes).approvals.empty()) << bytes;
  }
}

TEST(KonturReaderTest, OperatBeyondTheLineEndIsEmpty) {
  // The date decides whether a line counts: with the date first, a line that lacks its operat is
  // still an approval.
  Kontur kontur("DATA_ZATWIERDZENIA\tOPERAT\r\n05.03.2024\r\n");
  ASSERT_EQ(1u, kontur.approvals.size());
  EXPECT_EQ("", kontur.approvals[0].Operat);
  EXPECT_TRUE(kontur.approvals[0].HasZatw);
  EXPECT_EQ(Day(2024, 3, 5), kontur.approvals[0].DataZatw);
}

// The first line is taken as the header even when it is blank, so a proper header in the second
// line does not help. A space in place of the underscore makes the date column unknown.
TEST(KonturReaderTest, HeaderErrors) {
  static const char* const cases[] = {
      "OPERAT\r\nP.1\t05.03.2024\r\n",
      "DATA_ZATWIERDZENIA\r\n",
      "OPERAT\tDATA ZATWIERDZENIA\r\n",
      "\r\nOPERAT\tDATA_ZATWIERDZENIA\r\n",
  };
  for (const char* bytes : cases) {
    try {
      Kontur kontur(bytes);
      // Reached when the constructor returns normally; without it, a header wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << "no error: " << bytes;
    } catch (const Error& e) {
      EXPECT_EQ(kKonturHeaderMessage, e.message()) << bytes;
    }
  }
}

}  // namespace
}  // namespace ankieta
