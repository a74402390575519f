#ifndef ANKIETA_SURVEY_OUTPUT_STAGE_H_
#define ANKIETA_SURVEY_OUTPUT_STAGE_H_

// The last stage of a run: the completed survey table, the report of the
// accepted operats that no approval used, and the summary on the console.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/piece_writer.h"
#include "platform/platform.h"
#include "tables/ksiega_table.h"
#include "tables/unused_lines.h"

namespace ankieta {

// The name of the completed survey table, in the current folder.
inline constexpr char kSurveyOutputName[] = "Dane_ANKIETA.tab";
// The name of the report, in the current folder.
inline constexpr char kReportName[] = "raport.txt";

// Writes the report to a file that takes raport.txt's place in the current
// folder when committed (dropped uncommitted, it leaves any earlier report
// as it was): the UTF-8 byte-order mark, then for every line, in the order
// given, the line exactly as read (decoded by decoder from the text as
// held), " – operat nie został wykorzystany." and CR LF. No lines give the
// byte-order mark alone. It goes out in pieces of about piece_bytes, made
// on the workers. Raises the Error of creating or writing the file.
std::unique_ptr<ReplacingFile> WriteReport(
    const Env& env, Workers& workers,
    const std::vector<std::string_view>& lines,
    const TextDecoder& decoder = Utf8Decoder(),
    std::size_t piece_bytes = kPieceBytes);

// Writes Dane_ANKIETA.tab, then raport.txt (the lines left in unused_lines,
// in collation order), then prints "Gotowe.", "Plik wynikowy:
// Dane_ANKIETA.tab" and "Raport: raport.txt". Neither file takes its place
// before both are written. Stops at the first failure, raising the Error
// of the file or console write (the table's first); nothing after it is
// written.
void WriteSurveyOutputs(const Env& env, Workers& workers,
                        const KsiegaHeader& header,
                        const std::vector<TKsiegaRow>& rows,
                        const WrittenCells& written,
                        const UnusedLines& unused_lines);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_OUTPUT_STAGE_H_
