#include "survey/output_stage.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "base/piece_writer.h"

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
    const Env& env, Workers& workers,
    const std::vector<std::string_view>& lines, const TextDecoder& decoder,
    std::size_t piece_bytes) {
  std::unique_ptr<ReplacingFile> file = env.NewReplacingFile(kReportName);
  const std::size_t grow = decoder.MaxBytesPerByte();
  bool first = true;     // the first piece, which begins with the mark
  std::size_t next = 0;  // the first line not yet in a piece
  WritePieces(
      workers,
      [&]() -> PieceMaker {
        if (!first && next == lines.size()) return {};
        const std::size_t from = next;
        for (std::size_t bytes = 0; next < lines.size() && bytes < piece_bytes;
             ++next)
          bytes += lines[next].size() + kUnusedSuffix.size() + kLineEnd.size();
        const bool mark = first;
        first = false;
        return [&, from, to = next, mark](PieceBuffer& piece) {
          if (mark) piece.Append(kByteOrderMark);
          // The register line goes in as it was read, tabs and blanks
          // included; nothing in it is taken for a pattern.
          for (std::size_t i = from; i < to; ++i) {
            char* out = piece.Room(lines[i].size() * grow + 3 +
                                   kUnusedSuffix.size() + kLineEnd.size());
            out = decoder.DecodeInto(lines[i], out);
            out = std::copy(kUnusedSuffix.begin(), kUnusedSuffix.end(), out);
            out = std::copy(kLineEnd.begin(), kLineEnd.end(), out);
            piece.Advance(out);
          }
        };
      },
      [&](std::string_view bytes) { file->Append(bytes); });
  return file;
}

void WriteSurveyOutputs(const Env& env, Workers& workers,
                        const KsiegaHeader& header,
                        const std::vector<TKsiegaRow>& rows,
                        const WrittenCells& written,
                        const UnusedLines& unused_lines) {
  // The table takes its place only once the report is written too: a
  // failure to write the report comes after the table's place.
  const std::unique_ptr<ReplacingFile> table =
      WriteKsiegaTable(env, workers, kSurveyOutputName, header, rows, written);
  std::unique_ptr<ReplacingFile> report;
  std::exception_ptr report_failure;
  try {
    report = WriteReport(env, workers, unused_lines.SortedLines(),
                         unused_lines.decoder());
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
