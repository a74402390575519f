#!/usr/bin/env bash
# Builds ankieta with ThreadSanitizer and runs under it what takes the run's
# many-worker paths: the unit tests (their environment gives the core eight
# workers, whatever the machine has, and their county-sized cases cut every
# step into several blocks), the end-to-end and fault tests, and whole runs
# on generated county-like exports large enough for every step to take
# several blocks, on the machine's own cores. Any report of a data race
# fails the step.
#
# The build is the CMake preset threads, in build/threads: clang, warnings
# as errors (the test command's clang build of everything).
#
# Usage: tools/test-threads.sh
# Environment: JOBS the build and test parallelism (default 2), ROWS the
#              rows per generated export (default 60000).
set -euo pipefail
ANKIETA_NO_ARGUMENTS=1 source "$(dirname "$0")/usage.sh" "$@"

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/threads"
jobs="${JOBS:-2}"
rows="${ROWS:-60000}"
cd "$root"

"$root/tools/ensure-deps.sh" --clang
cmake --preset threads >/dev/null
cmake --build --preset threads -j "$jobs" --target all generate_inputs

# halt_on_error: the first report ends the process with a failing status,
# which the runs below see (ctest's tests have it from the preset).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw

ctest --preset threads -j "$jobs"

# Whole runs: generated exports with every threaded step taken (reading,
# ordering the register, matching, completing rows, the sweep, writing).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/generate_inputs" "$rows" "$work" >/dev/null
mkdir "$work/out"
(cd "$work/out" &&
  "$build/ankieta" "$work/kontur.tab" "$work/zasob.tab" "$work/ksiega.tab")
test -s "$work/out/Dane_ANKIETA.tab"
test -s "$work/out/raport.txt"
echo "a run on $rows rows per export: no data race"
