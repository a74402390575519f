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

std::string Show(const Views& views) {
  std::string out;
  for (std::string_view v : views) out += "<" + std::string(v) + ">";
  return out;
}

// A header of these names, its rows' text UTF-8.
KsiegaHeader HeaderOf(const Views& names) {
  KsiegaHeader header;
  header.names = names;
  header.decoder = &Utf8Decoder();
  return header;
}

// Fields joined by tabs, as a row's line.
std::string Line(const Views& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += fields[i];
  }
  return line;
}

int Column(const KsiegaHeader& header, std::string_view name) {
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
  Ksiega ksiega(
      "LP\tOPERAT\tUWAGI\r\n"
      "1\t 'P.1' \t\r\n"
      "\r\n"
      " \t \r\n"
      "2\tP.2\n"
      "3\tP.3\tx\ty\rlast");
  ASSERT_EQ(4u, ksiega.rows.size());
  EXPECT_EQ(Show({"1", " 'P.1' ", ""}), Show(SplitFields(ksiega.rows[0].Raw)));
  EXPECT_EQ(Show({"2", "P.2"}), Show(SplitFields(ksiega.rows[1].Raw)));
  EXPECT_EQ(Show({"3", "P.3", "x", "y"}),
            Show(SplitFields(ksiega.rows[2].Raw)));
  EXPECT_EQ(Show({"last"}), Show(SplitFields(ksiega.rows[3].Raw)));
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
  ColumnMap index = {{"A", 0}, {"B", 1}};
  Views header = {"A", " B "};
  EnsureColumn(index, "B", header);
  EXPECT_EQ(Show({"A", " B "}), Show(header));
  EnsureColumn(index, "C", header);
  EXPECT_EQ(Show({"A", " B ", "C"}), Show(header));
  int position = -2;
  EXPECT_TRUE(TryGetColumn(index, "C", position));
  EXPECT_EQ(2, position);
  EXPECT_FALSE(TryGetColumn(index, "c", position));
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
  const WrittenCells nothing_written({});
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
  static const struct {
    const char* label;
    Views row;
    std::vector<std::pair<int, const char*>> written;
  } cases[] = {
      {"nothing written", {"1", "2"}, {}},
      {"first column", {"1", "2", "3", "4", "5"}, {{0, "x"}}},
      {"side by side", {"1", "2", "3", "4", "5"}, {{2, "x"}, {3, "y"}}},
      {"within and at the end",
       {"1", "2", "3", "4", "5"},
       {{0, "x"}, {3, "y"}}},
      {"past the row's end", {"1"}, {{3, "y"}}},
      {"past the header's width", {"1", "2"}, {{6, "z"}, {5, "w"}}},
      {"in a row longer than the header",
       {"1", "2", "3", "4", "5", "6", "7", "8"},
       {{2, "x"}, {6, "z"}}},
      {"emptied", {"1", "2", "3", "4", "5"}, {{3, ""}, {0, ""}}},
      {"empty row", {}, {{2, "x"}}},
      {"every writable column",
       {"1", "2", "3"},
       {{0, "a"}, {2, "b"}, {3, "c"}, {5, "d"}, {6, "e"}}},
  };
  for (const auto& c : cases) {
    TextArena arena;
    KeptTexts kept(arena);
    WrittenCells written(writable, {&kept, &kept});
    const std::string line = Line(c.row);
    std::vector<TKsiegaRow> rows = {{line}};
    // Written twice where asked: the later text stands.
    for (const auto& [column, text] : c.written) {
      written.Write(rows[0].written, column, kept.Keep("old"), 1);
      written.Write(rows[0].written, column, kept.Keep(text), 1);
    }
    std::vector<std::string> fields(c.row.begin(), c.row.end());
    for (const auto& [column, text] : c.written) {
      if (fields.size() <= static_cast<std::size_t>(column))
        fields.resize(column + 1);
      fields[column] = text;
    }
    if (fields.size() < header.size()) fields.resize(header.size());
    const std::string expected = "A\tB\tC\tD\tE\r\n" +
                                 Line(Views(fields.begin(), fields.end())) +
                                 "\r\n";
    EXPECT_EQ(expected, FormatKsiegaTable(HeaderOf(header), rows, written))
        << c.label;
    for (const auto& [column, text] : c.written)
      EXPECT_EQ(text, CellOf(rows[0], column, written)) << c.label;
  }
}

// Each list of written rows reads its texts from its own store: the same
// number in the two stores is two texts. A kept text cannot be written from
// a list that has no store.
TEST(KsiegaWriterTest, WrittenCellsReadEachListsTexts) {
  TextArena arena;
  KeptTexts first(arena);
  KeptTexts second(arena);
  const KeptText one = first.Keep("1st");
  const KeptText two = second.Keep("2nd");  // numbered as `one` in its store
  WrittenCells written({1}, {&first, &second});
  const std::string line = "a\tb";
  std::vector<TKsiegaRow> rows = {{line}, {line}};
  written.Write(rows[0].written, 1, one, 0);
  written.Write(rows[1].written, 1, two, 1);
  EXPECT_EQ("1st", CellOf(rows[0], 1, written));
  EXPECT_EQ("2nd", CellOf(rows[1], 1, written));
  EXPECT_EQ("A\tB\r\na\t1st\r\na\t2nd\r\n",
            FormatKsiegaTable(HeaderOf({"A", "B"}), rows, written));

  WrittenCells without_texts({1});
  WrittenIndex where = kNothingWritten;
  without_texts.Write(where, 1, KeptText(), 0);  // an emptied cell needs none
  EXPECT_EQ(std::optional<std::string_view>(""),
            without_texts.Written(where, 1));
  EXPECT_THROW(without_texts.Write(where, 1, one, 0), std::logic_error);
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
      FormatKsiegaTable(ksiega.header, ksiega.rows, WrittenCells({})));
}

TEST(KsiegaWriterTest, SavesIntoTheCurrentFolderReplacingAnEarlierFile) {
  testing::TempDir dir;
  testing::ScopedCurrentDir in_dir(dir.path());
  dir.Write("Dane_ANKIETA.tab", "an earlier, longer table\r\n\r\n\r\n");
  std::vector<TKsiegaRow> rows = {{"1\tŁódź"}};
  SaveKsiegaTable(Env::Default(), "Dane_ANKIETA.tab",
                  HeaderOf({"LP", "OPERAT", "B"}), rows, WrittenCells({}));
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
  const WrittenCells written({});
  MemoryEnv whole;
  SaveKsiegaTable(whole, "Dane_ANKIETA.tab", header, rows, written);
  EXPECT_EQ(FormatKsiegaTable(header, rows, written),
            whole.written["Dane_ANKIETA.tab"]);
  EXPECT_GT(whole.appends["Dane_ANKIETA.tab"].size(), 2u);

  MemoryEnv failing;
  failing.FailWriting("Dane_ANKIETA.tab", /*append=*/2);
  EXPECT_THROW(
      SaveKsiegaTable(failing, "Dane_ANKIETA.tab", header, rows, written),
      Error);
  EXPECT_EQ(0u, failing.written.count("Dane_ANKIETA.tab"));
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
  try {
    SaveKsiegaTable(env, "Dane_ANKIETA.tab", HeaderOf({"A"}), {},
                    WrittenCells({}));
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
