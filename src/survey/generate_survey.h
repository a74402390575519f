#ifndef ANKIETA_SURVEY_GENERATE_SURVEY_H_
#define ANKIETA_SURVEY_GENERATE_SURVEY_H_

// The reconciliation run: matches every approval with its accepted operat,
// fills in or appends the survey rows, and writes Dane_ANKIETA.tab,
// raport.txt and the summary.

#include <string>

#include "platform/platform.h"

namespace ankieta {

// Runs the whole reconciliation on the three resolved paths. Output files go
// to the current folder; nothing is written before every input has been read
// and checked. Raises Error for any failure.
void GenerateSurvey(const Env& env, const std::string& kontur_path,
                    const std::string& zasob_path,
                    const std::string& ksiega_path);

}  // namespace ankieta

#endif  // ANKIETA_SURVEY_GENERATE_SURVEY_H_
