#include "survey/output_stage.h"

#include <exception>
#include <memory>
#include <string>

namespace ankieta {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// " – operat nie został wykorzystany." with the en dash U+2013.
constexpr std::string_view kUnusedSuffix =
    " \xE2\x80\x93 operat nie zosta\xC5\x82 wykorzystany.";
// The office's users open the report in Windows tools.
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::unique_ptr<ReplacingFile> WriteReport(
    const Env& env, const std::vector<std::string_view>& lines,
    const TextDecoder& decoder) {
  std::unique_ptr<ReplacingFile> file = env.NewReplacingFile(kReportName);
  // The report goes out in pieces of a few megabytes: a county's report of a
  // hundred megabytes and more is never whole in memory.
  constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
  std::string piece(kByteOrderMark);
  // The register line goes in as it was read, tabs and blanks included;
  // nothing in it is taken for a pattern.
  for (std::string_view line : lines) {
    decoder.AppendDecoded(line, piece);
    piece.append(kUnusedSuffix).append(kLineEnd);
    if (piece.size() >= kPieceBytes) {
      file->Append(piece);
      piece.clear();
    }
  }
  file->Append(piece);
  return file;
}

void SaveReport(const Env& env, const std::vector<std::string_view>& lines,
                const TextDecoder& decoder) {
  WriteReport(env, lines, decoder)->Commit();
}

void WriteSurveyOutputs(const Env& env, const KsiegaHeader& header,
                        const std::vector<TKsiegaRow>& rows,
                        const WrittenCells& written,
                        const UnusedLines& unused_lines) {
  // The two files take their places in turn once both are written; a
  // failure to write the report comes after the table's place.
  const std::unique_ptr<ReplacingFile> table =
      WriteKsiegaTable(env, kSurveyOutputName, header, rows, written);
  std::unique_ptr<ReplacingFile> report;
  std::exception_ptr report_failure;
  try {
    report =
        WriteReport(env, unused_lines.SortedLines(), unused_lines.decoder());
  } catch (const Error&) {
    report_failure = std::current_exception();
  }
  table->Commit();
  if (report_failure) std::rethrow_exception(report_failure);
  report->Commit();
  env.WriteConsoleLine("Gotowe.");
  env.WriteConsoleLine(std::string("Plik wynikowy: ") + kSurveyOutputName);
  env.WriteConsoleLine(std::string("Raport: ") + kReportName);
}

}  // namespace ankieta
