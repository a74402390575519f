#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from
# the seed corpus in fuzz/corpus/<target>/.
#
# Usage: tools/fuzz.sh [--replay] [target...]
#   --replay     only run every target once over its corpus (the regression
#                cases included) and stop: a quick check, no new inputs
#   target...    the targets to run (default: all)
# Environment:
#   FUZZ_SECONDS   time per target (default 10; all of them take about 2 min)
#   CXX            the compiler (default the preset's clang++-14)
#   JOBS           build parallelism (default 2)
#
# The build is the CMake preset fuzz, in build/fuzz (warnings as errors).
#
# A crash, a sanitizer report, a broken invariant, a timeout (10 s for one
# input) or running out of memory stops that target; the input is copied into
# fuzz/corpus/<target>/ as a regression case and the script exits non-zero
# after running the remaining targets.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-10}"
jobs="${JOBS:-2}"
replay=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --replay) replay=1 ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "$0: unknown option $arg (see --help)" >&2; exit 2 ;;
    *) targets+=("$arg") ;;
  esac
done
# Every fuzz/<name>_fuzz.cpp is a target (as fuzz/CMakeLists.txt builds them).
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

set -e
"$root/tools/ensure-deps.sh" --clang
configure=(cmake --preset fuzz)
if [[ -n "${CXX:-}" ]]; then
  configure+=("-DCMAKE_CXX_COMPILER=$CXX")
fi
(cd "$root" && "${configure[@]}" >/dev/null &&
  cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}")
set +e

# The office's setting: Polish locale (code page 1250) and Warsaw time, so
# that the date reading crosses real daylight-saving rules.
export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

max_len() {
  case "$1" in
    integer_text_fuzz) echo 64 ;;
    input_paths_fuzz) echo 256 ;;
    dates_fuzz) echo 128 ;;
    generate_survey_fuzz) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

failed=()
for target in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/$target"
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$seeds" "$work" "$artifacts"
  rm -f "$artifacts"/*
  options=(-timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")"
           -artifact_prefix="$artifacts/" -print_final_stats=1)
  case "$target" in
    dates_fuzz) options+=(-dict="$root/fuzz/dates.dict") ;;
    *_reader_fuzz|generate_survey_fuzz)
      options+=(-dict="$root/fuzz/tables.dict") ;;
  esac
  log="$build/$target.log"
  if [[ $replay -eq 1 ]]; then
    echo "== $target: replaying $(ls "$seeds" | wc -l) corpus inputs"
    "$build/fuzz/$target" "${options[@]}" -runs=0 "$seeds" >"$log" 2>&1
  else
    echo "== $target: ${seconds}s"
    # New inputs go to the work folder; the seeds in the repository stay few.
    "$build/fuzz/$target" "${options[@]}" -max_total_time="$seconds" \
      "$work" "$seeds" >"$log" 2>&1
  fi
  status=$?
  grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' '
  echo
  if [[ $status -ne 0 ]]; then
    failed+=("$target")
    echo "!! $target failed (status $status); log: $log"
    grep -E 'ERROR|invariant broken|detail:|SUMMARY|runtime error' "$log" | head -20
    for crash in "$artifacts"/*; do
      # A replayed input is in the corpus already.
      [[ -f "$crash" && $replay -eq 0 ]] || continue
      cp "$crash" "$seeds/regression-$(basename "$crash")"
      echo "   input kept as fuzz/corpus/$target/regression-$(basename "$crash")"
    done
  fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all fuzz targets ran clean"
