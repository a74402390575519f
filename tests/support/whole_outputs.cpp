/*
 * Carries each output through to its commit in one call, and reads a single survey cell. The
 * writers hand back a file that is complete but not yet in place; Commit replaces the target, so
 * an error thrown earlier leaves it uncommitted.
 */
#include "whole_outputs.h"

#include <memory>
#include <optional>

#include "survey/output_stage.h"

namespace ankieta {

void WriteFileAtomically(const Env& env, const std::string& path,
                         std::string_view bytes) {
  const std::unique_ptr<ReplacingFile> file = env.NewReplacingFile(path);
  file->Append(bytes);
  file->Commit();
}

void SaveKsiegaTable(const Env& env, Workers& workers,
                     const std::string& file_name, const KsiegaHeader& header,
                     const std::vector<TKsiegaRow>& rows,
                     const WrittenCells& written, std::size_t piece_bytes) {
  WriteKsiegaTable(env, workers, file_name, header, rows, written, piece_bytes)
      ->Commit();
}

void SaveReport(const Env& env, Workers& workers,
                const std::vector<std::string_view>& lines,
                const TextDecoder& decoder, std::size_t piece_bytes) {
  WriteReport(env, workers, lines, decoder, piece_bytes)->Commit();
}

std::string CellOf(const std::vector<TKsiegaRow>& rows, std::size_t position,
                   int column, const WrittenCells& written) {
  // A written cell wins over the field as read, because the run keeps its changes in written and
  // leaves rows as they were.
  if (const std::optional<CellValue> value = written.Written(position, column))
    return value->text();
  return std::string(FieldOf(rows[position], column));
}

}  // namespace ankieta
