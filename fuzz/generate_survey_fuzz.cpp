// The whole run in memory on three fuzzed exports. The input is cut at the
// first two "|||" into kontur.tab, zasob.tab and ksiega.tab (missing parts
// are empty files). Invariants: the run ends normally or with an Error, and
// an Error leaves no file written and no line printed; after a normal end
// every report line is a data line of the register followed by the fixed
// words, the survey table has at least the input's rows and keeps its
// header, and a second run on the same inputs writes the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "survey/generate_survey.h"

using namespace ankieta;

namespace {

constexpr std::string_view kCut = "|||";
constexpr std::string_view kReportTail = " – operat nie został wykorzystany.";

// Lines of a text that ends every line with CR LF; false when it does not.
bool SplitCrLf(std::string_view text, std::vector<std::string_view>& lines) {
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) return false;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  std::string_view rest = input;
  for (int i = 0; i < 2; ++i) {
    const std::size_t cut = rest.find(kCut);
    if (cut == std::string_view::npos) {
      parts[i] = rest;
      rest = {};
      break;
    }
    parts[i] = rest.substr(0, cut);
    rest.remove_prefix(cut + kCut.size());
  }
  if (!rest.empty()) parts[2] = rest;

  fuzz::MemoryEnv env;
  env.files["/in/kontur.tab"] = std::string(parts[0]);
  env.files["/in/zasob.tab"] = std::string(parts[1]);
  env.files["/in/ksiega.tab"] = std::string(parts[2]);

  try {
    GenerateSurvey(env, "/in/kontur.tab", "/in/zasob.tab", "/in/ksiega.tab");
  } catch (const Error& e) {
    // Every error of a run on readable files comes from the inputs, and
    // nothing may be written before all of them have been read and checked.
    FUZZ_CHECK(env.appends.empty() && env.console.empty(), e.message());
    return 0;
  }

  FUZZ_CHECK(env.console.size() == 3, "summary lines");
  FUZZ_CHECK(env.console[0] == "Gotowe.", env.console[0]);
  FUZZ_CHECK(env.console[1] == "Plik wynikowy: Dane_ANKIETA.tab",
             env.console[1]);
  FUZZ_CHECK(env.console[2] == "Raport: raport.txt", env.console[2]);
  FUZZ_CHECK(env.written.size() == 2, "output files");

  // raport.txt: the byte-order mark, then register lines with the tail.
  const std::string& report = env.written["raport.txt"];
  FUZZ_CHECK(report.rfind("\xEF\xBB\xBF", 0) == 0, "report without BOM");
  std::vector<std::string_view> report_lines;
  FUZZ_CHECK(SplitCrLf(std::string_view(report).substr(3), report_lines),
             "report lines not ended by CR LF");
  const std::string register_text =
      fuzz::DecodeByTable(*env.LegacyCodePage(), parts[1]);
  const std::vector<std::string_view> register_lines =
      fuzz::RawLines(register_text);
  for (std::string_view line : report_lines) {
    FUZZ_CHECK(line.size() >= kReportTail.size() &&
                   line.substr(line.size() - kReportTail.size()) == kReportTail,
               line);
    line.remove_suffix(kReportTail.size());
    FUZZ_CHECK(std::find(register_lines.begin() + 1, register_lines.end(),
                         line) != register_lines.end(),
               line);
  }
  FUZZ_CHECK(report_lines.size() <= register_lines.size(), "report length");

  // Dane_ANKIETA.tab: UTF-8 without byte-order mark, CR LF lines, the
  // header and at least every non-blank data row of ksiega.tab.
  const std::string& table = env.written["Dane_ANKIETA.tab"];
  FUZZ_CHECK(table.rfind("\xEF\xBB\xBF", 0) != 0, "table with BOM");
  FUZZ_CHECK(fuzz::IsWellFormedUtf8(table), "table is not UTF-8");
  std::vector<std::string_view> table_lines;
  FUZZ_CHECK(SplitCrLf(table, table_lines), "table lines not ended by CR LF");
  FUZZ_CHECK(!table_lines.empty(), "table without header");
  FUZZ_CHECK(table_lines.size() - 1 >= fuzz::RawDataRows(parts[2]),
             "rows lost");
  for (std::string_view line : table_lines) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos, line);
  }
  // The header passes through as it was, the two date columns at most
  // appended.
  const std::string survey_text =
      fuzz::DecodeByTable(*env.LegacyCodePage(), parts[2]);
  const std::string_view survey_header = fuzz::RawLines(survey_text).at(0);
  FUZZ_CHECK(table_lines[0].substr(0, survey_header.size()) == survey_header,
             table_lines[0]);

  // The same inputs give the same bytes: nothing may depend on the order of
  // a hash table or on memory left uninitialised.
  fuzz::MemoryEnv again;
  again.files = env.files;
  GenerateSurvey(again, "/in/kontur.tab", "/in/zasob.tab", "/in/ksiega.tab");
  FUZZ_CHECK(again.written == env.written, "a second run wrote other bytes");
  return 0;
}
