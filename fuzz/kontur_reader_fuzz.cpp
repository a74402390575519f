// The approval-list reader on any bytes: a header without the two columns is
// its only error; otherwise at most one approval per data line, an approval
// without a date has the day 0, and every day is whole.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export_files.h"
#include "fuzz_support.h"
#include "tables/kontur_reader.h"
#include "tables/tab_text.h"

using namespace ankieta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static fuzz::MemoryEnv* env = new fuzz::MemoryEnv;
  static Workers* workers = new Workers(env->ProcessorCount());
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  env->files["/in/kontur.tab"] = bytes;

  TextArena arena;
  std::vector<TKonturRec> approvals;
  try {
    testing::ReadKonturFile(*env, *workers, "/in/kontur.tab", arena, approvals);
  } catch (const Error& e) {
    FUZZ_CHECK(e.message() ==
                   "kontur.tab: brak wymaganych kolumn o nazwach (OPERAT, "
                   "DATA_ZATWIERDZENIA). Plik należy wyeksportować z "
                   "włączoną opcją \"Eksportuj nazwy pól\".",
               e.message());
    return 0;
  }
  FUZZ_CHECK(approvals.size() <= fuzz::RawDataRows(bytes),
             "more approvals than data lines");
  for (const TKonturRec& approval : approvals) {
    FUZZ_CHECK(approval.HasZatw || approval.DataZatw == 0, approval.Operat);
    FUZZ_CHECK(approval.DataZatw == std::trunc(approval.DataZatw),
               approval.Operat);
    FUZZ_CHECK(Trim(approval.Operat) == approval.Operat, approval.Operat);
  }
  return 0;
}
