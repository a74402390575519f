#!/usr/bin/env bash
# Builds and runs every test of the project on this machine:
#   lint; the native build (warnings as errors) with its unit and end-to-end
#   tests; the same suite under AddressSanitizer and UBSan; the tests that
#   take the run's two-thread paths under ThreadSanitizer; a bounded fuzzing
#   run; the Windows ankieta.exe, cross-built with MinGW-w64 and tested under
#   Wine. Installs the Debian packages it needs when they are missing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/ensure-deps.sh" --all || exit 1

export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw
jobs=$(nproc)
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

native_tests() {
  local build="$root/build/native"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DANKIETA_WERROR=ON >/dev/null &&
    cmake --build "$build" -j"$jobs" &&
    ctest --test-dir "$build" --output-on-failure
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
