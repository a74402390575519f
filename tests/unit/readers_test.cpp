#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tables/kontur_reader.h"
#include "tables/unused_lines.h"
#include "tables/zasob_reader.h"
#include "test_env.h"

namespace ankieta {
namespace {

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
  WallMillis UtcToLocal(WallMillis utc) const override {
    return utc + 3600 * 1000;
  }
  std::optional<std::int32_t> OffsetAtLocal(WallMillis) const override {
    return 3600;
  }
};

// ASCII letters compared without case, every other byte as it is: enough of
// a collation to show which of two lines the register keeps.
class AsciiCaseCollator : public Collator {
 public:
  int Compare(std::string_view a, std::string_view b) const override {
    return SortKey(a).compare(SortKey(b));
  }
  std::string SortKeyPrefix(std::string_view text,
                            std::size_t max_bytes) const override {
    std::string key(text.substr(0, std::min(max_bytes, text.size())));
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
  }
  std::unique_ptr<Collator> Clone() const override {
    return std::make_unique<AsciiCaseCollator>();
  }
};

// Exports served from memory, decoded as windows-1250 (for the few bytes the
// tests use) whatever the machine's code page, in a fixed zone.
class ReaderEnv : public EnvWrapper {
 public:
  ReaderEnv() : EnvWrapper(Env::Default()) {
    for (int i = 0; i < 256; ++i) code_page_[i] = static_cast<char32_t>(i);
    code_page_[0xA3] = U'Ł';
    code_page_[0xB3] = U'ł';
    code_page_[0x9F] = U'ź';
  }
  void SetFile(std::string bytes) { bytes_ = std::move(bytes); }
  std::string ReadFile(const std::string&) const override { return bytes_; }
  std::optional<SingleByteCodePage> LegacyCodePage() const override {
    return code_page_;
  }
  const TimeZone& LocalZone() const override { return zone_; }

 private:
  std::string bytes_;
  SingleByteCodePage code_page_;
  WinterZone zone_;
};

TDateTime Day(int year, int month, int day) {
  return testing::DaysFromCivil(year, month, day);
}

// The acceptance register read from bytes, with its three tables.
struct Zasob {
  explicit Zasob(std::string bytes) {
    env.SetFile(std::move(bytes));
    LoadZasobTable(env, "zasob.tab", arena, by_numer, by_operat, unused);
  }
  ReaderEnv env;
  TextArena arena;
  ZasobMap by_numer;
  ZasobMap by_operat;
  AsciiCaseCollator collator;
  UnusedLines unused{collator};
};

std::string ZasobError(std::string bytes) {
  try {
    Zasob zasob(std::move(bytes));
  } catch (const Error& e) {
    return e.message();
  }
  return "(no error)";
}

std::string Lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::string_view line : lines) out += "<" + std::string(line) + ">";
  return out;
}

TEST(ZasobReaderTest, ReadsRecordsIntoBothMapsAndTheUnusedLines) {
  Zasob zasob(
      "NUMER\tOPERAT\tD_PRZYJECIA\tUWAGI\r\n"
      "KERG-1\tP.1\t15.01.2024\tx\r\n"
      " KERG-2 \t 'P.2'\t2024-02-03 14:45\t\r\n"
      "\xA3\xF3\x64\x9F\tP.3\t2024-01-15T23:30:00\r\n");
  ASSERT_EQ(3u, zasob.by_numer.size());
  ASSERT_EQ(3u, zasob.by_operat.size());

  const TZasobRec& first = zasob.by_numer.at("KERG-1");
  EXPECT_EQ("P.1", first.OPERAT);
  EXPECT_EQ(Day(2024, 1, 15), first.DataPrzyjecia);
  EXPECT_EQ("KERG-1\tP.1\t15.01.2024\tx", first.SourceLine);
  EXPECT_FALSE(first.Used);

  // Keys trimmed, apostrophes kept; the time of day is cut off.
  const TZasobRec& second = zasob.by_operat.at("'P.2'");
  EXPECT_EQ("KERG-2", second.KERG);
  EXPECT_EQ(Day(2024, 2, 3), second.DataPrzyjecia);
  EXPECT_EQ(" KERG-2 \t 'P.2'\t2024-02-03 14:45\t", second.SourceLine);

  // An ISO time without zone is UTC: late evening is the next local day.
  const TZasobRec& third = zasob.by_numer.at("Łódź");
  EXPECT_EQ(Day(2024, 1, 16), third.DataPrzyjecia);

  EXPECT_EQ(
      Lines({" KERG-2 \t 'P.2'\t2024-02-03 14:45\t",
             "KERG-1\tP.1\t15.01.2024\tx", "Łódź\tP.3\t2024-01-15T23:30:00"}),
      Lines(zasob.unused.SortedLines()));
}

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
    EXPECT_TRUE(zasob.by_numer.empty()) << c.label;
    EXPECT_TRUE(zasob.by_operat.empty()) << c.label;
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
    ASSERT_EQ(1u, zasob.by_numer.size()) << c.label;
    const TZasobRec& record = (*zasob.by_numer.begin()).second;
    EXPECT_EQ(c.kerg, record.KERG) << c.label;
    EXPECT_EQ(c.operat, record.OPERAT) << c.label;
    EXPECT_EQ(Day(2024, 1, 15), record.DataPrzyjecia) << c.label;
    EXPECT_EQ(1u, zasob.by_operat.count(c.operat)) << c.label;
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
  ZasobMap by_numer;
  ZasobMap by_operat;
  AsciiCaseCollator collator;
  UnusedLines unused(collator);
  EXPECT_THROW(
      LoadZasobTable(env, "zasob.tab", arena, by_numer, by_operat, unused),
      Error);
  EXPECT_EQ(1u, by_numer.count("K1"));
  EXPECT_EQ(0u, by_numer.count("K2"));
  EXPECT_EQ(1u, unused.size());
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
      bytes += "K" + std::to_string(number) + "\tP" + std::to_string(i) +
               "\t" + (wrong && i == 22000 ? "zle" : "15.01.2024") + "\n";
    }
    ReaderEnv env;
    env.SetFile(bytes);
    TextArena arena;
    ZasobMap by_numer;
    ZasobMap by_operat;
    AsciiCaseCollator collator;
    UnusedLines unused(collator);
    const int read = wrong ? 22000 : 25000;
    std::string error = "(no error)";
    try {
      LoadZasobTable(env, "zasob.tab", arena, by_numer, by_operat, unused);
    } catch (const Error& e) {
      error = e.message();
    }
    EXPECT_EQ(wrong ? "zasob.tab: niepoprawna D_PRZYJECIA w wierszu 22002 (zle)"
                    : "(no error)",
              error);
    EXPECT_EQ(static_cast<std::size_t>(read), by_operat.size()) << wrong;
    EXPECT_EQ(static_cast<std::size_t>(read - read / 10), by_numer.size())
        << wrong;
    EXPECT_EQ(static_cast<std::size_t>(read), unused.size()) << wrong;
    EXPECT_EQ("P" + std::to_string(read - 1),
              by_operat.at("P" + std::to_string(read - 1)).OPERAT);
    // The repeated number holds the later line, named by its partner.
    const std::size_t position = by_numer.FindPosition("K8");
    ASSERT_NE(ZasobMap::npos, position);
    EXPECT_EQ("P9", by_numer.RecordAt(position).OPERAT);
    EXPECT_EQ(by_operat.FindPosition("P9"), by_numer.PartnerOf(position));
  }
}

TEST(ZasobReaderTest, LaterLineReplacesUnderTheSameKey) {
  Zasob zasob(
      "NUMER\tOPERAT\tD_PRZYJECIA\n"
      "K\tP.1\t15.01.2024\n"
      "K\tP.2\t16.01.2024\n");
  ASSERT_EQ(1u, zasob.by_numer.size());
  EXPECT_EQ("P.2", zasob.by_numer.at("K").OPERAT);
  EXPECT_EQ(Day(2024, 1, 16), zasob.by_numer.at("K").DataPrzyjecia);
  ASSERT_EQ(2u, zasob.by_operat.size());
  EXPECT_EQ(Day(2024, 1, 15), zasob.by_operat.at("P.1").DataPrzyjecia);
  EXPECT_EQ(Day(2024, 1, 16), zasob.by_operat.at("P.2").DataPrzyjecia);
  EXPECT_EQ(2u, zasob.unused.size());
}

// Each entry names its partner: the entry under its record's other key in
// the other map, which the run marks used with it. Lines sharing a number
// or an operat replace records under one key but not under the other, so
// the partner must follow the record that finally stays.
TEST(ZasobReaderTest, EachEntryNamesTheEntryUnderItsOtherKey) {
  Zasob zasob(
      "NUMER\tOPERAT\tD_PRZYJECIA\n"
      "K1\tP1\t15.01.2024\n"
      "K1\tP2\t15.01.2024\n"  // K1 now names P2; P1 stays K1's
      "K2\tP3\t15.01.2024\n"
      "K3\tP3\t15.01.2024\n"  // P3 now names K3; K2 stays P3's
      "K4\tP4\t15.01.2024\n"
      "K4\tP4\t16.01.2024\n");
  const struct {
    const ZasobMap& map;
    const ZasobMap& other;
    bool by_numer;
  } sides[] = {{zasob.by_numer, zasob.by_operat, true},
               {zasob.by_operat, zasob.by_numer, false}};
  for (const auto& side : sides) {
    for (const auto& [key, record] : side.map) {
      const std::size_t position = side.map.FindPosition(key);
      const std::string_view other_key =
          side.by_numer ? record.OPERAT : record.KERG;
      EXPECT_EQ(side.other.FindPosition(other_key),
                side.map.PartnerOf(position))
          << key;
    }
  }
  EXPECT_EQ(ZasobMap::npos, ZasobMap().PartnerOf(0));
}

TEST(ZasobReaderTest, KeysCompareExactlyButLinesByCollation) {
  Zasob zasob(
      "NUMER\tOPERAT\tD_PRZYJECIA\n"
      "k\tp.1\t15.01.2024\n"
      "K\tP.1\t15.01.2024\n");
  ASSERT_EQ(2u, zasob.by_numer.size());
  ASSERT_EQ(2u, zasob.by_operat.size());
  EXPECT_EQ("k\tp.1\t15.01.2024", zasob.by_operat.at("p.1").SourceLine);
  EXPECT_EQ("K\tP.1\t15.01.2024", zasob.by_operat.at("P.1").SourceLine);
  EXPECT_EQ(Lines({"k\tp.1\t15.01.2024"}), Lines(zasob.unused.SortedLines()));
}

TEST(ZasobReaderTest, LineKeepsItsTrailingBlanks) {
  Zasob zasob("NUMER\tOPERAT\tD_PRZYJECIA\r\nK \tP \t15.01.2024\t  \r\n");
  const TZasobRec& record = zasob.by_numer.at("K");
  EXPECT_EQ("P", record.OPERAT);
  EXPECT_EQ("K \tP \t15.01.2024\t  ", record.SourceLine);
  EXPECT_EQ(Lines({"K \tP \t15.01.2024\t  "}),
            Lines(zasob.unused.SortedLines()));
}

TEST(ZasobReaderTest, DateReadAsZeroGivesNoAcceptanceDay) {
  Zasob zasob("NUMER\tOPERAT\tD_PRZYJECIA\nK\tP\t1.2.3.4\n");
  EXPECT_EQ(0, zasob.by_numer.at("K").DataPrzyjecia);
}

TEST(ZasobMapTest, ManyKeysFoundAgainAfterGrowingAndReplacing) {
  // Without a reserve the table grows many times; a later insert under a
  // key replaces the record in its first place, and keys differing only in
  // case or length stay apart.
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("K." + std::to_string(i));
  keys.push_back("k.1");
  keys.push_back("K.1 ");
  keys.push_back("");
  ZasobMap map;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    TZasobRec record;
    record.KERG = keys[i];
    record.DataPrzyjecia = static_cast<double>(i);
    map.insert_or_assign(keys[i], record);
  }
  for (std::size_t i = 0; i < keys.size(); i += 3) {
    TZasobRec record;
    record.KERG = keys[i];
    record.DataPrzyjecia = -static_cast<double>(i);
    map.insert_or_assign(keys[i], record);
  }
  ASSERT_EQ(keys.size(), map.size());
  std::size_t position = 0;
  for (const auto& [key, record] : map) {
    ASSERT_EQ(keys[position], key) << position;
    const double day = static_cast<double>(position);
    EXPECT_EQ(position % 3 == 0 ? -day : day, record.DataPrzyjecia) << key;
    EXPECT_EQ(position, map.FindPosition(key)) << key;
    ++position;
  }
  static const char* const missing[] = {"K.5000", "K.", "k.2", "K.1  ", " "};
  for (const char* key : missing) {
    EXPECT_FALSE(map.Find(key)) << key;
    EXPECT_EQ(0u, map.count(key)) << key;
  }
  EXPECT_THROW(map.at("K.5000"), std::out_of_range);
  EXPECT_TRUE(ZasobMap().empty());
  EXPECT_FALSE(ZasobMap().Find(""));
}

// A record whose number and operat are fields of its line is kept in a
// compact form, any other whole; either way it reads back as stored, under
// the key it was stored under, with Used as marked.
TEST(ZasobMapTest, RecordsReadBackHoweverTheyAreKept) {
  const std::string line = "K.1\tGKN.1\t01.01.2024";
  const std::string elsewhere = "GKN.1";
  const std::string_view in_line = line;
  TZasobRec compact;
  compact.KERG = in_line.substr(0, 3);
  compact.OPERAT = in_line.substr(4, 5);
  compact.SourceLine = line;
  compact.DataPrzyjecia = 7;
  TZasobRec operat_elsewhere = compact;
  operat_elsewhere.OPERAT = elsewhere;
  TZasobRec used = compact;
  used.Used = true;
  TZasobRec empty_line = compact;
  empty_line.SourceLine = {};
  // A number too long for the compact form's field sizes.
  const std::string long_line = std::string(70000, 'K') + "\tGKN.2\t01.01.2024";
  TZasobRec long_number;
  long_number.KERG = std::string_view(long_line).substr(0, 70000);
  long_number.OPERAT = std::string_view(long_line).substr(70001, 5);
  long_number.SourceLine = long_line;
  long_number.DataPrzyjecia = 8;
  static const std::string other_key = "K.1";
  const struct {
    const char* label;
    const TZasobRec& record;
    std::string_view key;
  } cases[] = {
      {"compact, by number", compact, compact.KERG},
      {"compact, by operat", compact, compact.OPERAT},
      {"key not one of the record's texts", compact, other_key},
      {"operat outside the line", operat_elsewhere, operat_elsewhere.OPERAT},
      {"used when stored", used, used.KERG},
      {"no line", empty_line, empty_line.KERG},
      {"number longer than the compact form's", long_number, long_number.KERG},
      {"empty record", TZasobRec(), ""},
  };
  auto expect_same = [](const TZasobRec& expected, const TZasobRec& actual,
                        const char* label) {
    EXPECT_EQ(expected.KERG, actual.KERG) << label;
    EXPECT_EQ(expected.OPERAT, actual.OPERAT) << label;
    EXPECT_EQ(expected.SourceLine, actual.SourceLine) << label;
    EXPECT_EQ(expected.DataPrzyjecia, actual.DataPrzyjecia) << label;
    EXPECT_EQ(expected.Used, actual.Used) << label;
  };
  for (const auto& c : cases) {
    ZasobMap map;
    map.insert_or_assign("before", TZasobRec());
    const std::size_t position = map.insert_or_assign(c.key, c.record, 41);
    EXPECT_EQ(position, map.FindPosition(c.key)) << c.label;
    EXPECT_EQ(c.key, (*std::next(map.begin())).first) << c.label;
    expect_same(c.record, map.at(c.key), c.label);
    EXPECT_EQ(41u, map.LineNumberAt(position)) << c.label;
    EXPECT_EQ(ZasobMap::kNoLineNumber, map.LineNumberAt(0)) << c.label;
    map.MarkUsed(position);
    EXPECT_TRUE(map.RecordAt(position).Used) << c.label;
    EXPECT_FALSE(map.RecordAt(0).Used) << c.label;
    // Replaced under the same key by each of the other forms, in place,
    // with the new record's line number and mark.
    std::uint32_t number = 42;
    for (const auto& other : cases) {
      if (other.key != c.key) continue;
      EXPECT_EQ(position,
                map.insert_or_assign(other.key, other.record, number));
      expect_same(other.record, map.at(c.key), other.label);
      EXPECT_EQ(number++, map.LineNumberAt(position)) << other.label;
      EXPECT_EQ(2u, map.size()) << other.label;
    }
  }
}

TEST(ZasobMapTest, PrefetchesChangeNothing) {
  // Asked of an empty map, and of a full one for keys it holds (records with
  // and without texts) and keys it lacks, the fetches leave every look-up as
  // it was.
  static const char* const asked[] = {"K.1", "K.2", "K.3", "k.1", ""};
  ZasobMap empty;
  for (const char* key : asked) {
    empty.Prefetch(key);
    empty.PrefetchEntry(key);
    empty.PrefetchTexts(key);
  }
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(empty.Find("K.1"));

  const std::string line = "K.1\tGKN.1\t01.01.2024";
  ZasobMap map;
  TZasobRec full;
  full.KERG = std::string_view(line).substr(0, 3);
  full.OPERAT = std::string_view(line).substr(4, 5);
  full.SourceLine = line;
  full.DataPrzyjecia = 7;
  map.insert_or_assign("K.1", full);
  map.insert_or_assign("K.2", TZasobRec());
  for (const char* key : asked) {
    map.Prefetch(key);
    map.PrefetchEntry(key);
    map.PrefetchTexts(key);
  }
  ASSERT_EQ(2u, map.size());
  ASSERT_TRUE(map.Find("K.1"));
  EXPECT_EQ("GKN.1", map.Find("K.1")->OPERAT);
  EXPECT_EQ(7, map.Find("K.1")->DataPrzyjecia);
  ASSERT_TRUE(map.Find("K.2"));
  EXPECT_TRUE(map.Find("K.2")->OPERAT.empty());
  for (const char* key : {"K.3", "k.1", ""}) EXPECT_FALSE(map.Find(key)) << key;
}

// The approval list read from bytes.
struct Kontur {
  explicit Kontur(std::string bytes) {
    env.SetFile(std::move(bytes));
    LoadKonturTable(env, "kontur.tab", arena, approvals);
  }
  ReaderEnv env;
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
  LoadKonturTable(env, "kontur.tab", arena, approvals);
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
  LoadKonturTable(env, "kontur.tab", arena, approvals);
  env.SetFile("OPERAT\tDATA_ZATWIERDZENIA\nP.2\t05.03.2024\n");
  LoadKonturTable(env, "kontur.tab", arena, approvals);
  static const char* const expected[] = {"P.10", "", "Łódź.7", "x", "P.2"};
  ASSERT_EQ(std::size(expected), approvals.size());
  for (std::size_t i = 0; i < approvals.size(); ++i)
    EXPECT_EQ(expected[i], approvals[i].Operat) << "approval " << i;
}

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
  Kontur kontur("DATA_ZATWIERDZENIA\tOPERAT\r\n05.03.2024\r\n");
  ASSERT_EQ(1u, kontur.approvals.size());
  EXPECT_EQ("", kontur.approvals[0].Operat);
  EXPECT_TRUE(kontur.approvals[0].HasZatw);
  EXPECT_EQ(Day(2024, 3, 5), kontur.approvals[0].DataZatw);
}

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
      ADD_FAILURE() << "no error: " << bytes;
    } catch (const Error& e) {
      EXPECT_EQ(kKonturHeaderMessage, e.message()) << bytes;
    }
  }
}

}  // namespace
}  // namespace ankieta
