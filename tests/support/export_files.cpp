/*
 * Reads one export on its own, decodes it and hands it to the table loader of its kind. The three
 * readers all go through ReadExportAsUtf8, so the loaders get UTF-8 text whatever code page the
 * file was in.
 */
#include "export_files.h"

#include "tables/zasob_reader.h"

namespace ankieta::testing {

ExportText ReadExportAsUtf8(const Env& env, const std::string& path,
                            TextArena& arena) {
  const ExportDecoders decoders(env);
  ExportText text = ReadExport(env, path, decoders, arena);
  // text and decoder change together, since the decoder tells how the bytes are to be read.
  if (text.decoder != &Utf8Decoder()) {
    text.text = arena.Keep(text.decoder->ToUtf8(text.text));
    text.decoder = &Utf8Decoder();
  }
  return text;
}

void ReadZasobFile(const Env& env, Workers& workers, const std::string& path,
                   TextArena& arena, ZasobRecords& records,
                   ZasobMap& zasob_by_numer, ZasobMap& zasob_by_operat,
                   UnusedLines& unused_lines) {
  LoadZasobTable(env, workers, ReadExportAsUtf8(env, path, arena), records,
                 zasob_by_numer, zasob_by_operat, unused_lines);
}

void ReadKonturFile(const Env& env, Workers& workers, const std::string& path,
                    TextArena& arena, std::vector<TKonturRec>& approvals) {
  // The decoded file is freed on return, so approvals may refer only to what is kept in arena.
  TextArena file_text;
  LoadKonturTable(env, workers, ReadExportAsUtf8(env, path, file_text), arena,
                  approvals);
}

KsiegaHeader ReadKsiegaFile(const Env& env, Workers& workers,
                            const std::string& path, TextArena& arena,
                            std::vector<TKsiegaRow>& rows) {
  return LoadKsiegaTable(workers, ReadExportAsUtf8(env, path, arena), arena,
                         rows);
}

}  // namespace ankieta::testing
