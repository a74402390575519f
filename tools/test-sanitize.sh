#!/usr/bin/env bash
# Builds ankieta with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every registered test (the unit tests, the end-to-end and the fault tests)
# under them. Any sanitizer report aborts the test that hit it, so a green
# run means no report at all.
#
# Usage: tools/test-sanitize.sh [build-folder]   (default: build-asan)
# Environment: CXX picks the compiler (default: the system's c++),
#              JOBS the build parallelism (default 2).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-asan}"
jobs="${JOBS:-2}"

# GCC leaves float-to-integer overflow out of -fsanitize=undefined; dates are
# doubles turned into day and field numbers, so it is asked for here.
configure=(cmake -S "$root" -B "$build" -G Ninja
  -DCMAKE_BUILD_TYPE=Debug
  -DANKIETA_SANITIZE=ON
  -DANKIETA_BUILD_TESTS=ON
  "-DCMAKE_CXX_FLAGS=-fsanitize=float-cast-overflow")
if [[ -n "${CXX:-}" ]]; then
  configure+=("-DCMAKE_CXX_COMPILER=$CXX")
fi
"${configure[@]}"
cmake --build "$build" -j "$jobs"

# detect_leaks: a leak is a report like any other. abort_on_error and
# halt_on_error: the first report ends the process with a failing status, so
# ctest (and the e2e scripts, which check exit codes and output) see it.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The office's setting, as the tests expect it.
export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw

ctest --test-dir "$build" --output-on-failure -j 1
