#include "survey/output_stage.h"

#include <exception>
#include <memory>
#include <string>

#include "base/parallel.h"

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
  // The report goes out in pieces of a few megabytes, each made while the
  // one before is being written, as the survey table does: a county's
  // report of a hundred megabytes and more is never whole in memory, whose
  // first touch is dear (on Windows it took longer than writing the file).
  // Each piece but the last holds at least kPieceBytes, so that the first
  // one is large enough for a file written past the system's cache.
  constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
  std::size_t next = 0;  // the first line not yet in a piece
  auto make = [&](std::string& out) {
    out.clear();
    if (next == 0) out.append(kByteOrderMark);
    // The register line goes in as it was read, tabs and blanks included;
    // nothing in it is taken for a pattern.
    for (; next < lines.size() && out.size() < kPieceBytes; ++next) {
      decoder.AppendDecoded(lines[next], out);
      out.append(kUnusedSuffix).append(kLineEnd);
    }
  };
  // Room for a piece and a long line beyond it, made once: a piece grown
  // line by line would take fresh memory at every doubling.
  std::string pieces[2];
  for (std::string& piece : pieces)
    piece.reserve(kPieceBytes + kPieceBytes / 8);
  make(pieces[0]);
  for (int piece = 0; !pieces[piece % 2].empty(); ++piece) {
    std::string& following = pieces[(piece + 1) % 2];
    following.clear();
    RunBothHalves(lines.size() >= kTwoThreadsThreshold, [&](int half) {
      if (half == 0) {
        file->Append(pieces[piece % 2]);
      } else if (next < lines.size()) {
        make(following);
      }
    });
  }
  return file;
}

void SaveReport(const Env& env, const std::vector<std::string_view>& lines,
                const TextDecoder& decoder) {
  WriteReport(env, lines, decoder)->Commit();
}

void WriteSurveyOutputs(const Env& env, Workers& workers,
                        const KsiegaHeader& header,
                        const std::vector<TKsiegaRow>& rows,
                        const WrittenCells& written,
                        const UnusedLines& unused_lines,
                        const std::function<void()>& settle_report) {
  // The report is settled and written while the table is written (whose
  // writer waits on the disk meanwhile); the two take their places in
  // turn once both are written. A failure to settle the report leaves both
  // earlier files, and one to write it comes after the table's place.
  std::unique_ptr<ReplacingFile> table;
  std::unique_ptr<ReplacingFile> report;
  std::exception_ptr report_failure;
  RunBothHalves(true, [&](int half) {
    if (half == 0) {
      table = WriteKsiegaTable(env, workers, kSurveyOutputName, header, rows,
                               written);
      return;
    }
    settle_report();
    try {
      report =
          WriteReport(env, unused_lines.SortedLines(), unused_lines.decoder());
    } catch (const Error&) {
      report_failure = std::current_exception();
    }
  });
  table->Commit();
  if (report_failure) std::rethrow_exception(report_failure);
  report->Commit();
  env.WriteConsoleLine("Gotowe.");
  env.WriteConsoleLine(std::string("Plik wynikowy: ") + kSurveyOutputName);
  env.WriteConsoleLine(std::string("Raport: ") + kReportName);
}

}  // namespace ankieta
