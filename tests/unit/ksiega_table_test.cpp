#include "tables/ksiega_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "export_files.h"
#include "memory_env.h"
#include "temp_dir.h"
#include "whole_outputs.h"

namespace ankieta {
namespace {

using Views = std::vector<std::string_view>;

using testing::MemoryEnv;
using testing::ReadKsiegaFile;

struct Ksiega {
  explicit Ksiega(std::string bytes) {
    env.files["ksiega.tab"] = std::move(bytes);
    header = ReadKsiegaFile(env, workers, "ksiega.tab", arena, rows);
  }
  MemoryEnv env;
  Workers workers{env.ProcessorCount()};
  TextArena arena;
  std::vector<TKsiegaRow> rows;
  KsiegaHeader header;
};

// The brackets make field limits and blanks visible: no fields give "", one empty field gives
// "<>", and two give "<><>".
std::string Show(const Views& views) {
  std::string out;
  for (std::string_view v : views) out += "<" + std::string(v) + ">";
  return out;
}

// A header of these names, its rows' text UTF-8.
KsiegaHeader HeaderOf(const Views& names) {
  // Only what the writer tests need is set. The column index is not filled, so a lookup by name in
  // this header would find nothing.
  KsiegaHeader header;
  header.names = names;
  header.decoder = &Utf8Decoder();
  return header;
}

// Fields joined by tabs, as a row's line.
std::string Line(const Views& fields) {
  // Nothing is padded or escaped, and a list without fields gives the same empty line as a list
  // with one empty field.
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += fields[i];
  }
  return line;
}

int Column(const KsiegaHeader& header, std::string_view name) {
  // -2 is neither a column nor the "not found" value -1, so a lookup that leaves the position
  // untouched shows up in the caller's comparison.
  int position = -2;
  const bool found = TryGetColumn(header.ColumnIndex, name, position);
  EXPECT_EQ(found, position >= 0) << name;
  return position;
}

TEST(KsiegaReaderTest, EmptyFileIsAnError) {
  MemoryEnv env;
  env.files["ksiega.tab"] = "";
  TextArena arena;
  Workers workers(env.ProcessorCount());
  std::vector<TKsiegaRow> rows;
  try {
    ReadKsiegaFile(env, workers, "ksiega.tab", arena, rows);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ("ksiega.tab: plik pusty.", e.message());
  }
  EXPECT_TRUE(rows.empty());
}

// A missing date column goes to the end, ZASOB_D_PRZYJ_OPER before KONTUR_D_ZATW_OPER when both
// are missing. Whether one is missing is decided by the trimmed, case-sensitive name, so "
// ZASOB_D_PRZYJ_OPER " counts as present. A blank name keeps its place in the header but gets no
// index entry: in " LP \t\tOPERAT\x01" the third name is still column 2.
TEST(KsiegaReaderTest, HeaderAndColumnIndex) {
  static const struct {
    const char* label;
    const char* bytes;
    Views names;  // the header after reading
    std::vector<std::pair<const char*, int>> columns;  // -1: not found
  } cases[] = {
      {"both date columns added, in order",
       "LP\tOPERAT\r\n",
       {"LP", "OPERAT", "ZASOB_D_PRZYJ_OPER", "KONTUR_D_ZATW_OPER"},
       {{"LP", 0},
        {"OPERAT", 1},
        {"ZASOB_D_PRZYJ_OPER", 2},
        {"KONTUR_D_ZATW_OPER", 3}}},
      {"both present: unchanged",
       "KONTUR_D_ZATW_OPER\tOPERAT\t ZASOB_D_PRZYJ_OPER \r\n",
       {"KONTUR_D_ZATW_OPER", "OPERAT", " ZASOB_D_PRZYJ_OPER "},
       {{"KONTUR_D_ZATW_OPER", 0}, {"ZASOB_D_PRZYJ_OPER", 2}}},
      {"one present: the other added",
       "OPERAT\tKONTUR_D_ZATW_OPER",
       {"OPERAT", "KONTUR_D_ZATW_OPER", "ZASOB_D_PRZYJ_OPER"},
       {{"ZASOB_D_PRZYJ_OPER", 2}, {"KONTUR_D_ZATW_OPER", 1}}},
      {"names compare exactly",
       "lp\tzasob_d_przyj_oper\r\n",
       {"lp", "zasob_d_przyj_oper", "ZASOB_D_PRZYJ_OPER", "KONTUR_D_ZATW_OPER"},
       {{"LP", -1}, {"lp", 0}, {"ZASOB_D_PRZYJ_OPER", 2}}},
      {"names trimmed for the index, kept for the header",
       " LP \t\tOPERAT\x01\r\n",
       {" LP ", "", "OPERAT\x01", "ZASOB_D_PRZYJ_OPER", "KONTUR_D_ZATW_OPER"},
       {{"LP", 0}, {"OPERAT", 2}, {" LP ", -1}, {"", -1}}},
      {"later duplicate wins",
       "B1_2\tOPERAT\tB1_2 \r\n",
       {"B1_2", "OPERAT", "B1_2 ", "ZASOB_D_PRZYJ_OPER", "KONTUR_D_ZATW_OPER"},
       {{"B1_2", 2}}},
      {"empty header line",
       "\r\nA\tB\r\n",
       {"ZASOB_D_PRZYJ_OPER", "KONTUR_D_ZATW_OPER"},
       {{"ZASOB_D_PRZYJ_OPER", 0}, {"KONTUR_D_ZATW_OPER", 1}}},
      {"legacy code page",
       "\xA3\xF3\x64\x9F\r\n",
       {"Łódź", "ZASOB_D_PRZYJ_OPER", "KONTUR_D_ZATW_OPER"},
       {{"Łódź", 0}}},
  };
  for (const auto& c : cases) {
    Ksiega ksiega(c.bytes);
    EXPECT_EQ(Show(c.names), Show(ksiega.header.names)) << c.label;
    for (const auto& [name, position] : c.columns) {
      EXPECT_EQ(position, Column(ksiega.header, name))
          << c.label << ": " << name;
    }
  }
}

TEST(KsiegaReaderTest, RowsKeepTheirFieldsAndSkipBlankLines) {
  // CR LF, LF and a lone CR each end a line here, and the last line needs no ending. Of the seven
  // lines one is the header and two are blank, the one of blanks around a tab included, which
  // leaves four rows.
  Ksiega ksiega(
      "LP\tOPERAT\tUWAGI\r\n"
      "1\t 'P.1' \t\r\n"
      "\r\n"
      " \t \r\n"
      "2\tP.2\n"
      "3\tP.3\tx\ty\rlast");
  ASSERT_EQ(4u, ksiega.rows.size());
  // The tab at the line's end opens a third, empty field, and neither quotes nor blanks are
  // stripped from the raw text.
  EXPECT_EQ(Show({"1", " 'P.1' ", ""}), Show(SplitFields(ksiega.rows[0].Raw)));
  EXPECT_EQ(Show({"2", "P.2"}), Show(SplitFields(ksiega.rows[1].Raw)));
  EXPECT_EQ(Show({"3", "P.3", "x", "y"}),
            Show(SplitFields(ksiega.rows[2].Raw)));
  EXPECT_EQ(Show({"last"}), Show(SplitFields(ksiega.rows[3].Raw)));
  // "last" in the LP column is no number and is passed over without an error.
  EXPECT_EQ(3, ksiega.header.MaxLP);
}

TEST(KsiegaReaderTest, AppendsToTheRowList) {
  MemoryEnv env;
  env.files["ksiega.tab"] = "OPERAT\r\nP.2\r\n";
  TextArena arena;
  std::vector<TKsiegaRow> rows(1);
  rows[0].Raw = "P.1";
  Workers workers(env.ProcessorCount());
  ReadKsiegaFile(env, workers, "ksiega.tab", arena, rows);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("P.1", rows[0].Raw);
  EXPECT_EQ("P.2", rows[1].Raw);
}

// The maximum starts at 0, so negatives, unreadable text and a missing column all leave 0. $1F is
// read as hexadecimal, 16 + 15 = 31, and beats 9. 2147483648 is one more than 32 signed bits hold
// and does not count. With two LP columns the index points to the later one, so "9\t\t2" gives 2,
// not 9.
TEST(KsiegaReaderTest, MaxLP) {
  static const struct {
    const char* label;
    const char* bytes;
    std::int32_t max_lp;
  } cases[] = {
      {"header only", "LP\tOPERAT\r\n", 0},
      {"largest wins", "LP\r\n3\r\n10\r\n2\r\n", 10},
      {"blanks around", "OPERAT\tLP\r\nP\t 7 \r\n", 7},
      {"plus sign", "LP\r\n+5\r\n", 5},
      {"hexadecimal", "LP\r\n$1F\r\n9\r\n", 31},
      {"not numbers", "LP\r\n1.5\r\n7a\r\n\t\r\n2147483648\r\n", 0},
      {"empty field", "LP\tOPERAT\r\n\tP\r\n", 0},
      {"zero and negatives", "LP\r\n-3\r\n0\r\n$FFFFFFFF\r\n", 0},
      {"largest 32-bit", "LP\r\n2147483647\r\n5\r\n", 2147483647},
      {"short row", "OPERAT\tLP\r\nP\r\nQ\t4\r\n", 4},
      {"name in lower case", "lp\r\n7\r\n", 0},
      {"no LP column", "OPERAT\r\n7\r\n", 0},
      {"later LP column counts", "LP\tX\tLP\r\n9\t\t2\r\n", 2},
  };
  for (const auto& c : cases) {
    // The temporary table lives to the end of the whole expression, long enough for its header to
    // be read.
    EXPECT_EQ(c.max_lp, Ksiega(c.bytes).header.MaxLP) << c.label;
  }
}

// A county's table read in blocks keeps its rows in file order, blank lines
// left out wherever they fall, and its largest running number wherever
// that lies.
TEST(KsiegaReaderTest, CountySizedTableAcrossBlocks) {
  std::string bytes = "LP\tOPERAT\r\n";
  std::vector<std::string> expected;
  for (int i = 0; i < 80000; ++i) {
    const int lp = i == 41111 ? 999999 : i;
    expected.push_back(std::to_string(lp) + "\tP." + std::to_string(i));
    bytes += expected.back() + "\r\n";
    if (i % 9 == 0) bytes += i % 2 == 0 ? "\r\n" : " \t\r\n";
  }
  ASSERT_GT(bytes.size(), 4 * kLineBlockBytes);
  Ksiega ksiega(bytes);
  EXPECT_EQ(999999, ksiega.header.MaxLP);
  ASSERT_EQ(expected.size(), ksiega.rows.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(expected[i], ksiega.rows[i].Raw) << "row " << i;
}

TEST(KsiegaTableTest, EnsureColumn) {
  // The index holds trimmed names while the header keeps " B " as read. The presence of "B" must
  // be decided by the index, since a search of the header would miss it and add a duplicate.
  ColumnMap index = {{"A", 0}, {"B", 1}};
  Views header = {"A", " B "};
  EnsureColumn(index, "B", header);
  EXPECT_EQ(Show({"A", " B "}), Show(header));
  EnsureColumn(index, "C", header);
  EXPECT_EQ(Show({"A", " B ", "C"}), Show(header));
  int position = -2;
  EXPECT_TRUE(TryGetColumn(index, "C", position));
  // The new column's position is the header's width before it was added: two names, so 2.
  EXPECT_EQ(2, position);
  EXPECT_FALSE(TryGetColumn(index, "c", position));
  // A failed lookup overwrites the 2 left by the call before, so a caller cannot go on with a
  // stale position.
  EXPECT_EQ(-1, position);
}

TEST(KsiegaWriterTest, FormatExactBytes) {
  static const struct {
    const char* label;
    Views header;
    std::vector<Views> rows;
    std::string_view bytes;
  } cases[] = {
      {"header only", {"A", "B"}, {}, "A\tB\r\n"},
      {"full row", {"A", "B"}, {{"1", "2"}}, "A\tB\r\n1\t2\r\n"},
      {"short rows padded",
       {"A", "B", "C"},
       {{"1"}, {}, {"1", "2"}},
       "A\tB\tC\r\n1\t\t\r\n\t\t\r\n1\t2\t\r\n"},
      {"longer row written whole",
       {"A"},
       {{"1", "2", "3"}},
       "A\r\n1\t2\t3\r\n"},
      {"fields unchanged",
       {" LP ", "OPERAT"},
       {{" 'P.1' ", ""}, {"", "Łódź \""}},
       " LP \tOPERAT\r\n 'P.1' \t\r\n\tŁódź \"\r\n"},
      {"empty header", {}, {{}}, "\r\n\r\n"},
  };
  const WrittenCells nothing_written({}, 0);
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for (const Views& fields : c.rows) lines.push_back(Line(fields));
    std::vector<TKsiegaRow> rows;
    for (const std::string& line : lines) rows.push_back({line});
    EXPECT_EQ(std::string(c.bytes),
              FormatKsiegaTable(HeaderOf(c.header), rows, nothing_written))
        << c.label;
  }
}

// A row's written cells take their columns' places, wherever they fall: at
// the start, side by side, within the row, past its end, past the header's
// width; an emptied cell is empty. The expected line is the row's fields,
// widened to the header, with the written texts put in.
TEST(KsiegaWriterTest, WrittenCellsTakeTheirColumns) {
  const Views header = {"A", "B", "C", "D", "E"};
  const std::vector<int> writable = {0, 2, 3, 5, 6};
  const CellValue seven = CellValue::Count(7);
  const CellValue minus = CellValue::Count(-12);
  const CellValue day = CellValue::Day(45414);  // 02.05.2024
  static const struct {
    const char* label;
    Views row;
    std::vector<std::pair<int, const CellValue*>> written;  // null: emptied
  } cases[] = {
      {"nothing written", {"1", "2"}, {}},
      {"first column", {"1", "2", "3", "4", "5"}, {{0, &seven}}},
      {"side by side", {"1", "2", "3", "4", "5"}, {{2, &day}, {3, &minus}}},
      {"within and at the end",
       {"1", "2", "3", "4", "5"},
       {{0, &seven}, {3, &day}}},
      {"past the row's end", {"1"}, {{3, &day}}},
      {"past the header's width", {"1", "2"}, {{6, &minus}, {5, &seven}}},
      {"in a row longer than the header",
       {"1", "2", "3", "4", "5", "6", "7", "8"},
       {{2, &seven}, {6, &day}}},
      {"emptied", {"1", "2", "3", "4", "5"}, {{3, nullptr}, {0, nullptr}}},
      {"empty row", {}, {{2, &day}}},
      {"every writable column",
       {"1", "2", "3"},
       {{0, &seven}, {2, &day}, {3, &minus}, {5, nullptr}, {6, &seven}}},
  };
  for (const auto& c : cases) {
    WrittenCells written(writable, 1);
    const std::string line = Line(c.row);
    std::vector<TKsiegaRow> rows = {{line}};
    // Written twice where asked: the later value stands.
    for (const auto& [column, value] : c.written) {
      written.Write(0, column, CellValue::Count(99999));
      written.Write(0, column, value ? *value : CellValue());
    }
    std::vector<std::string> fields(c.row.begin(), c.row.end());
    for (const auto& [column, value] : c.written) {
      if (fields.size() <= static_cast<std::size_t>(column))
        fields.resize(column + 1);
      fields[column] = value == &seven   ? "7"
                       : value == &minus ? "-12"
                       : value == &day   ? "02.05.2024"
                                         : "";
    }
    if (fields.size() < header.size()) fields.resize(header.size());
    const std::string expected = "A\tB\tC\tD\tE\r\n" +
                                 Line(Views(fields.begin(), fields.end())) +
                                 "\r\n";
    EXPECT_EQ(expected, FormatKsiegaTable(HeaderOf(header), rows, written))
        << c.label;
    for (const auto& [column, value] : c.written)
      EXPECT_EQ(fields[column], CellOf(rows, 0, column, written)) << c.label;
  }
}

// What a cell holds reads back as written: the day 0 (no date) and an
// emptied cell are empty texts, a count is never empty; rows keep their own
// cells; a column that is not writable, or a row beyond the room made, is
// the caller's mistake.
TEST(KsiegaWriterTest, WrittenCellValues) {
  const struct {
    const char* label;
    CellValue value;
    const char* text;
    bool empty;
  } cases[] = {
      {"nothing", CellValue(), "", true},
      {"no date", CellValue::Day(0), "", true},
      {"a day", CellValue::Day(2), "01.01.1900", false},
      {"before 1899", CellValue::Day(-693593), "01.01.0001", false},
      {"past 9999", CellValue::Day(2958466), "01.01.10000", false},
      {"zero days", CellValue::Count(0), "0", false},
      {"negative count", CellValue::Count(-3650000), "-3650000", false},
  };
  WrittenCells written({1, 4}, std::size(cases));
  for (std::size_t row = 0; row < std::size(cases); ++row) {
    EXPECT_EQ(cases[row].text, cases[row].value.text()) << cases[row].label;
    EXPECT_EQ(cases[row].empty, cases[row].value.empty()) << cases[row].label;
    written.Write(row, 4, cases[row].value);
  }
  for (std::size_t row = 0; row < std::size(cases); ++row) {
    const std::optional<CellValue> read = written.Written(row, 4);
    ASSERT_TRUE(read.has_value()) << cases[row].label;
    EXPECT_EQ(cases[row].text, read->text()) << cases[row].label;
    EXPECT_FALSE(written.Written(row, 1).has_value()) << cases[row].label;
  }
  EXPECT_THROW(written.Write(0, 2, CellValue()), std::logic_error);
  EXPECT_THROW(written.Write(std::size(cases), 1, CellValue()),
               std::logic_error);
  EXPECT_THROW(CellValue::Count(0.5), std::logic_error);
}

TEST(KsiegaWriterTest, ReadAndWrittenBackAsUtf8WithCrLf) {
  // Whatever the line breaks and code page of the input, the output is
  // UTF-8 without a byte-order mark and every line ends with CR LF.
  Ksiega ksiega("LP\tOPERAT\n1\t\xA3\xF3\x64\x9F\r2\n\n \nlast\tx\ty");
  EXPECT_EQ(
      "LP\tOPERAT\tZASOB_D_PRZYJ_OPER\tKONTUR_D_ZATW_OPER\r\n"
      "1\tŁódź\t\t\r\n"
      "2\t\t\t\r\n"
      "last\tx\ty\t\r\n",
      FormatKsiegaTable(ksiega.header, ksiega.rows, WrittenCells({}, 0)));
}

TEST(KsiegaWriterTest, SavesIntoTheCurrentFolderReplacingAnEarlierFile) {
  testing::TempDir dir;
  testing::ScopedCurrentDir in_dir(dir.path());
  dir.Write("Dane_ANKIETA.tab", "an earlier, longer table\r\n\r\n\r\n");
  std::vector<TKsiegaRow> rows = {{"1\tŁódź"}};
  Workers workers(8);
  SaveKsiegaTable(Env::Default(), workers, "Dane_ANKIETA.tab",
                  HeaderOf({"LP", "OPERAT", "B"}), rows, WrittenCells({}, 0));
  EXPECT_EQ("LP\tOPERAT\tB\r\n1\tŁódź\t\r\n", dir.Read("Dane_ANKIETA.tab"));
}

// A county's table goes to the file in pieces, each made while the one
// before is written: the pieces joined are the formatted table, and a write
// that fails part-way ends the making of pieces too.
TEST(KsiegaWriterTest, LargeTableIsWrittenInPieces) {
  const KsiegaHeader header = HeaderOf({"LP", "OPERAT", "B", "C"});
  std::vector<std::string> lines;
  for (int i = 0; i < 100000; ++i) {
    // Short, full and overlong rows.
    Views fields;
    std::vector<std::string> texts;
    for (int k = 0; k < 1 + i % 6; ++k) texts.push_back(std::to_string(i + k));
    lines.push_back(Line(Views(texts.begin(), texts.end())));
  }
  std::vector<TKsiegaRow> rows;
  for (const std::string& line : lines) rows.push_back({line});
  const WrittenCells written({}, 0);
  Workers workers(8);
  MemoryEnv whole;
  SaveKsiegaTable(whole, workers, "Dane_ANKIETA.tab", header, rows, written);
  EXPECT_EQ(FormatKsiegaTable(header, rows, written),
            whole.written["Dane_ANKIETA.tab"]);
  EXPECT_GT(whole.appends["Dane_ANKIETA.tab"].size(), 2u);

  MemoryEnv failing;
  failing.FailWriting("Dane_ANKIETA.tab", /*append=*/2);
  EXPECT_THROW(SaveKsiegaTable(failing, workers, "Dane_ANKIETA.tab", header,
                               rows, written),
               Error);
  EXPECT_EQ(0u, failing.written.count("Dane_ANKIETA.tab"));
}

// However wide the header, every row is written out to its width, and a
// piece of the output is bounded in bytes, not counted in rows: a row wider
// than a piece is cut between its fields, whether they are read (decoded
// from the code page), written by the run or empty. The pieces joined are
// the table; none is larger than the bound by more than a field, a line's
// end and the cells written into one line.
TEST(KsiegaWriterTest, WideRowsGoOutInPiecesBoundedInBytes) {
  constexpr std::size_t kTabs = 3000;
  std::string bytes = "LP\tOPERAT" + std::string(kTabs, '\t') + "LAST\n";
  bytes += "1\tGKN.1\n";
  bytes += "2\t\xA3\xF3\x64\x9F\n";  // Łódź in Windows-1250
  std::string long_row = "3";        // longer than the header
  for (int i = 1; i < 4500; ++i) long_row += "\tf\xB3" + std::to_string(i);
  bytes += long_row + "\n4\n";
  Ksiega ksiega(bytes);
  const std::size_t width = ksiega.header.names.size();
  ASSERT_EQ(kTabs + 4, width);  // and the two date columns

  // Cells written at the start, in the middle of the empty fields, in the
  // last column and among the long row's fields.
  const std::vector<int> columns = {1, 1500, static_cast<int>(width - 1), 3500};
  std::vector<TKsiegaRow>& rows = ksiega.rows;
  WrittenCells written(columns, rows.size());
  const struct {
    std::size_t row;
    int column;
    CellValue value;
    const char* text;
  } writes[] = {
      {0, 1500, CellValue::Count(7), "7"},
      {2, 1, CellValue::Count(-8), "-8"},
      {2, 3500, CellValue(), ""},
      {3, static_cast<int>(width - 1), CellValue::Day(45657), "31.12.2024"}};
  std::vector<std::vector<std::string>> fields = {
      {"1", "GKN.1"}, {"2", "Łódź"}, {"3"}, {"4"}};
  for (int i = 1; i < 4500; ++i) fields[2].push_back("fł" + std::to_string(i));
  for (const auto& w : writes) {
    written.Write(w.row, w.column, w.value);
    fields[w.row].resize(
        std::max<std::size_t>(fields[w.row].size(), w.column + 1));
    fields[w.row][w.column] = w.text;
  }
  std::string expected = "LP\tOPERAT" + std::string(kTabs, '\t') +
                         "LAST\tZASOB_D_PRZYJ_OPER\tKONTUR_D_ZATW_OPER\r\n";
  for (std::vector<std::string>& line : fields) {
    if (line.size() < width) line.resize(width);
    for (std::size_t i = 0; i < line.size(); ++i)
      expected += (i > 0 ? "\t" : "") + line[i];
    expected += "\r\n";
  }
  EXPECT_EQ(expected, FormatKsiegaTable(ksiega.header, rows, written));

  constexpr std::size_t kSlack = 32;
  Workers workers(8);
  for (std::size_t bound : {std::size_t{1}, std::size_t{10}, std::size_t{700},
                            std::size_t{5000}, kPieceBytes}) {
    MemoryEnv env;
    SaveKsiegaTable(env, workers, "Dane_ANKIETA.tab", ksiega.header, rows,
                    written, bound);
    EXPECT_EQ(expected, env.written["Dane_ANKIETA.tab"]) << bound;
    const std::vector<std::string>& pieces = env.appends["Dane_ANKIETA.tab"];
    for (const std::string& piece : pieces)
      ASSERT_LE(piece.size(), bound + kSlack) << bound;
    EXPECT_GE(pieces.size(), expected.size() / (bound + kSlack)) << bound;
  }
}

TEST(KsiegaWriterTest, ReadOnlyTableIsRefusedAndLeftIntact) {
  testing::TempDir dir;
  testing::ScopedCurrentDir in_dir(dir.path());
  const std::string path = dir.Write("Dane_ANKIETA.tab", "earlier\r\n");
  namespace fs = std::filesystem;
  fs::permissions(
      path,
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
      fs::perm_options::remove);
  const Env& env = Env::Default();
  Workers workers(8);
  try {
    SaveKsiegaTable(env, workers, "Dane_ANKIETA.tab", HeaderOf({"A"}), {},
                    WrittenCells({}, 0));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    const std::string prefix =
        "Cannot create file \"" + env.FullPath("Dane_ANKIETA.tab") + "\". ";
    EXPECT_EQ(prefix, e.message().substr(0, prefix.size())) << e.message();
  }
  EXPECT_EQ("earlier\r\n", dir.Read("Dane_ANKIETA.tab"));
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(1u, files) << "a temporary file was left behind";
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace ankieta
