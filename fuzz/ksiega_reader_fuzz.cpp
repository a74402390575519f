// The survey-table reader on any bytes: an empty file is its only error;
// otherwise one row per non-blank data line, the two date columns present,
// every indexed column inside the header, and the writer's output made of
// exactly those rows, each line ended by CR LF.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export_files.h"
#include "fuzz_support.h"
#include "tables/ksiega_table.h"
#include "tables/tab_text.h"

using namespace ankieta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzz::MemoryEnv* env = new fuzz::MemoryEnv;
  static Workers* workers = new Workers(env->ProcessorCount());
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  env->files["/in/ksiega.tab"] = bytes;

  TextArena arena;
  std::vector<TKsiegaRow> rows;
  KsiegaHeader header;
  try {
    header =
        testing::ReadKsiegaFile(*env, *workers, "/in/ksiega.tab", arena, rows);
  } catch (const Error& e) {
    FUZZ_CHECK(e.message() == "ksiega.tab: plik pusty.", e.message());
    FUZZ_CHECK(bytes.empty(), "a file with lines was called empty");
    return 0;
  }
  FUZZ_CHECK(!bytes.empty(), "an empty file was read");
  FUZZ_CHECK(rows.size() == fuzz::RawDataRows(bytes), "row count");
  FUZZ_CHECK(header.MaxLP >= 0, "negative MaxLP");
  int position = -1;
  FUZZ_CHECK(TryGetColumn(header.ColumnIndex, "ZASOB_D_PRZYJ_OPER", position),
             "no acceptance-date column");
  FUZZ_CHECK(TryGetColumn(header.ColumnIndex, "KONTUR_D_ZATW_OPER", position),
             "no approval-date column");
  for (const auto& [name, column] : header.ColumnIndex) {
    FUZZ_CHECK(
        column >= 0 && static_cast<std::size_t>(column) < header.names.size(),
        name);
  }
  for (const TKsiegaRow& row : rows) {
    FUZZ_CHECK(!row.Raw.empty(), "an empty row");
  }

  const std::string out = FormatKsiegaTable(header, rows, WrittenCells({}, 0));
  FUZZ_CHECK(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0,
             "output does not end with CR LF");
  FUZZ_CHECK(fuzz::IsWellFormedUtf8(out), "output is not UTF-8");
  std::size_t lines = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      FUZZ_CHECK(i > 0 && out[i - 1] == '\r', "LF without CR");
      ++lines;
    } else if (out[i] == '\r') {
      FUZZ_CHECK(i + 1 < out.size() && out[i + 1] == '\n', "CR without LF");
    }
  }
  FUZZ_CHECK(lines == rows.size() + 1, "output line count");
  // Every output row has at least the header's width.
  std::size_t pos = out.find("\r\n") + 2;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t end = out.find("\r\n", pos);
    std::size_t tabs = 0;
    for (std::size_t i = pos; i < end; ++i) tabs += out[i] == '\t';
    FUZZ_CHECK(tabs + 1 == std::max(SplitFields(rows[r].Raw).size(),
                                    header.names.size()),
               "row width");
    pos = end + 2;
  }
  return 0;
}
