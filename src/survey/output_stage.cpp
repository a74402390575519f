#include "survey/output_stage.h"

namespace ankieta {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// " – operat nie został wykorzystany." with the en dash U+2013.
constexpr std::string_view kUnusedSuffix =
    " \xE2\x80\x93 operat nie zosta\xC5\x82 wykorzystany.";
// The office's users open the report in Windows tools.
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::string FormatReport(const std::vector<std::string_view>& unused_lines,
                         const TextDecoder& decoder) {
  std::size_t size = kByteOrderMark.size();
  for (std::string_view line : unused_lines)
    size += line.size() + kUnusedSuffix.size() + kLineEnd.size();
  std::string report;
  report.reserve(size);
  report.append(kByteOrderMark);
  // The register line goes in as it was read, tabs and blanks included;
  // nothing in it is taken for a pattern.
  for (std::string_view line : unused_lines) {
    decoder.AppendDecoded(line, report);
    report.append(kUnusedSuffix).append(kLineEnd);
  }
  return report;
}

void WriteSurveyOutputs(const Env& env, const KsiegaHeader& header,
                        const std::vector<TKsiegaRow>& rows,
                        const WrittenCells& written,
                        const UnusedLines& unused_lines) {
  // The report is put together before anything is written, so that the
  // files are written back to back.
  const std::string report =
      FormatReport(unused_lines.SortedLines(), unused_lines.decoder());
  SaveKsiegaTable(env, kSurveyOutputName, header, rows, written);
  WriteFileAtomically(env, kReportName, report);
  env.WriteConsoleLine("Gotowe.");
  env.WriteConsoleLine(std::string("Plik wynikowy: ") + kSurveyOutputName);
  env.WriteConsoleLine(std::string("Raport: ") + kReportName);
}

}  // namespace ankieta
