// ankieta: completes the yearly survey table of a surveying records office
// from the approval list, the acceptance register and the survey table.

#include "app/input_paths.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ankieta::PrepareProcess();
  ankieta::Env& env = ankieta::Env::Default();
  return ankieta::RunProgram(env, env.Arguments(argc, argv));
}
