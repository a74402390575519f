#!/usr/bin/env bash
# Builds ankieta with ThreadSanitizer and runs what takes the run's two-thread
# paths under it: the unit tests (their county-sized cases cross the size at
# which the run starts a second thread), the end-to-end and fault tests (the
# inputs are always read on two threads), and whole runs on generated
# county-like exports large enough for every threaded step. Any report of a
# data race fails the step.
#
# Usage: tools/test-threads.sh [build-folder]   (default: build-tsan)
# Environment: JOBS the build parallelism (default 2), ROWS the rows per
#              generated export (default 60000).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-tsan}")"
jobs="${JOBS:-2}"
rows="${ROWS:-60000}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DANKIETA_TSAN=ON -DANKIETA_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target all generate_inputs

# halt_on_error: the first report ends the process with a failing status,
# which ctest and the scripts below see.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw

ctest --test-dir "$build" --output-on-failure -j 1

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
