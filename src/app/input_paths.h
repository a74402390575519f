#ifndef ANKIETA_APP_INPUT_PATHS_H_
#define ANKIETA_APP_INPUT_PATHS_H_

// Which three input files a run uses and how their paths are resolved.

#include <array>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ankieta {

// The approval list, the acceptance register and the survey table, in this
// order: the first three arguments when there are at least three, else the
// default names ("kontur.tab", "zasob.tab", "ksiega.tab").
std::array<std::string, 3> ChooseInputPaths(
    const std::vector<std::string>& arguments);

// Validates a path (no control characters, '"', '<', '>', '|', '?', '*'
// after any "\\?\" or "\\?\UNC\" prefix; raises Error("Invalid characters in
// path")) and returns it unchanged when it is rooted, or else joined to the
// program folder and made full by the platform's full-path rule.
std::string ResolveInputPath(const Env& env, const std::string& path,
                             const std::string& program_folder);

// The driver: resolves the three paths, checks that each names an existing
// file ("Brak pliku: <path>") and runs the reconciliation. Any Error ends as
// the line "Błąd: <message>" and exit code 1; a completed run gives 0. In a
// console window of the program's own, the run then asks for Enter
// (KeepOwnWindowOpen) before it returns the same code.
int RunProgram(const Env& env, const std::vector<std::string>& arguments);

}  // namespace ankieta

#endif  // ANKIETA_APP_INPUT_PATHS_H_
