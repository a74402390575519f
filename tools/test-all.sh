#!/usr/bin/env bash
# Builds and runs every test of the project on this machine, as CI does:
#   lint; the native build (gcc, warnings as errors, CMake preset dev) with
#   its unit and end-to-end tests; the same suite under AddressSanitizer and
#   UBSan (gcc); the tests that take the run's many-worker paths under
#   ThreadSanitizer (clang, warnings as errors); a bounded fuzzing run
#   (clang); the Windows ankieta.exe, cross-built with MinGW-w64 and tested
#   under Wine. Every build treats warnings as errors. Installs the Debian
#   packages it needs when they are missing.
#
# Usage: tools/test-all.sh
# Environment (each shortens a run, at the cost of what it says):
#   JOBS          build and test parallelism of every step (default: the
#                 number of processors)
#   FUZZ_SECONDS  fuzzing time per target (default 10, nine targets)
#   ROWS          rows per export of ThreadSanitizer's whole runs (default
#                 60000: every threaded step taken; fewer may skip some)
set -uo pipefail
source "$(dirname "$0")/usage.sh" "$@"
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/ensure-deps.sh" --all || exit 1

export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw
export JOBS=${JOBS:-$(nproc)}
passed=0
failed=0
failures=()

step() {
  local name=$1
  shift
  echo
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
  fi
}

# The README's build and test lines, with the parallelism given.
native_tests() {
  cmake --preset dev >/dev/null &&
    cmake --build --preset dev -j"$JOBS" &&
    ctest --preset dev -j"$JOBS"
}

step "lint" "$root/tools/lint.sh"
step "native build and tests" native_tests
step "sanitizers" "$root/tools/test-sanitize.sh"
step "thread sanitizer" "$root/tools/test-threads.sh"
step "fuzzing" "$root/tools/fuzz.sh"
step "windows build under wine" "$root/tools/test-windows.sh"

echo
if ((failed)); then
  echo "Failed steps: ${failures[*]}"
fi
echo "steps: $passed passed, $failed failed"
((failed == 0))
