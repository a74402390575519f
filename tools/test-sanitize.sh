#!/usr/bin/env bash
# Builds ankieta with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every registered test (the unit tests, the end-to-end and the fault tests)
# under them. Any sanitizer report aborts the test that hit it, so a green
# run means no report at all.
#
# The build is the CMake preset sanitizers, in build/sanitizers: Debug, gcc,
# warnings as errors. GCC leaves float-to-integer overflow out of
# -fsanitize=undefined; dates are doubles turned into day and field numbers,
# so the preset asks for it.
#
# Usage: tools/test-sanitize.sh
# Environment: CXX picks another compiler (default: the preset's g++),
#              JOBS the build and test parallelism (default 2).
set -euo pipefail
ANKIETA_NO_ARGUMENTS=1 source "$(dirname "$0")/usage.sh" "$@"

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-2}"
cd "$root"

configure=(cmake --preset sanitizers)
if [[ -n "${CXX:-}" ]]; then
  configure+=("-DCMAKE_CXX_COMPILER=$CXX")
fi
"${configure[@]}"
cmake --build --preset sanitizers -j "$jobs"

# The preset's test environment: detect_leaks, a leak is a report like any
# other; abort_on_error and halt_on_error, the first report ends the process
# with a failing status, so ctest (and the e2e scripts, which check exit
# codes and output) see it. ctest gives every test the office's setting.
ctest --preset sanitizers -j "$jobs"
