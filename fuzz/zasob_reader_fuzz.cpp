// The acceptance-register reader on any bytes: it either fills the maps or
// raises one of its own messages; every record it keeps comes from a data
// line of the file, with trimmed keys and a whole acceptance day.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export_files.h"
#include "fuzz_support.h"
#include "tables/tab_text.h"
#include "tables/unused_lines.h"
#include "tables/zasob_reader.h"

using namespace ankieta;
using ankieta::fuzz::RawLines;

namespace {

// Only the two end bytes are tested, so blanks inside a key pass, and an empty key counts as
// trimmed. The casts matter where char is signed: a UTF-8 byte such as 0xC5 would be negative
// there and fail the comparison.
bool IsTrimmed(std::string_view text) {
  return text.empty() || (static_cast<unsigned char>(text.front()) > 0x20 &&
                          static_cast<unsigned char>(text.back()) > 0x20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Kept across calls, since the fuzzer runs this function many times in one process; only the
  // file's bytes change between inputs.
  static fuzz::MemoryEnv* env = new fuzz::MemoryEnv;
  static const std::unique_ptr<Collator> collator = env->NewCollator();
  static Workers* workers = new Workers(env->ProcessorCount());
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  env->files["/in/zasob.tab"] = bytes;

  // Made anew for each input, so the counts checked below take in no earlier input's records.
  TextArena arena;
  ZasobRecords records;
  ZasobMap by_numer(records, ZasobMap::Key::kKerg);
  ZasobMap by_operat(records, ZasobMap::Key::kOperat);
  UnusedLines unused(*collator);
  // The decoded data lines, by the table and a line rule of our own.
  const std::string decoded =
      fuzz::DecodeByTable(*env->LegacyCodePage(), bytes);
  const std::vector<std::string_view> lines = RawLines(decoded);
  // Only Error is caught: any other exception leaves the function and ends the fuzzing run as a
  // crash.
  try {
    testing::ReadZasobFile(*env, *workers, "/in/zasob.tab", arena, records,
                           by_numer, by_operat, unused);
  } catch (const Error& e) {
    const std::string& m = e.message();
    const std::string_view date_prefix =
        "zasob.tab: niepoprawna D_PRZYJECIA w wierszu ";
    if (m.rfind(date_prefix, 0) == 0) {
      const long line = std::atol(m.c_str() + date_prefix.size());
      FUZZ_CHECK(line >= 2 && static_cast<std::size_t>(line) <= lines.size(),
                 m);
    } else {
      FUZZ_CHECK(m == "zasob.tab: brak wymaganych kolumn o nazwach (NUMER, "
                      "OPERAT, D_PRZYJECIA). Plik należy wyeksportować z "
                      "włączoną opcją \"Eksportuj nazwy pól\".",
                 m);
    }
    return 0;
  }

  // The header is not a data line; without the test for empty, 0 - 1 would wrap to a huge limit
  // and the checks below would pass anything.
  const std::size_t data_lines = lines.empty() ? 0 : lines.size() - 1;
  FUZZ_CHECK(unused.size() <= data_lines, "more unused lines than lines");
  FUZZ_CHECK(by_numer.size() <= data_lines, "more records than lines");
  FUZZ_CHECK(by_operat.size() <= data_lines, "more records than lines");
  FUZZ_CHECK(records.size() <= data_lines, "more records than lines");
  for (const ZasobMap* map : {&by_numer, &by_operat}) {
    for (std::uint32_t number = 0; number < records.size(); ++number) {
      const TZasobRec record = records.At(number);
      FUZZ_CHECK(IsTrimmed(record.KERG), record.KERG);
      FUZZ_CHECK(IsTrimmed(record.OPERAT), record.OPERAT);
      // The key finds this record or a later one under the same key.
      const std::string_view key =
          map == &by_numer ? record.KERG : record.OPERAT;
      // When records 0 and 2 share a key, both look-ups must give 2: an answer of 0 would fail at
      // number 2.
      const std::uint32_t found = map->Find(key);
      FUZZ_CHECK(found != ZasobRecords::kNone && found >= number, key);
      FUZZ_CHECK(record.DataPrzyjecia == std::trunc(record.DataPrzyjecia),
                 record.SourceLine);
      // The search starts past the header. A record here means at least one data line by the count
      // check above, so begin() + 1 is within the list.
      FUZZ_CHECK(std::find(lines.begin() + 1, lines.end(), record.SourceLine) !=
                     lines.end(),
                 record.SourceLine);
    }
  }
  for (std::string_view line : unused.SortedLines()) {
    FUZZ_CHECK(std::find(lines.begin() + 1, lines.end(), line) != lines.end(),
               line);
  }
  return 0;
}
