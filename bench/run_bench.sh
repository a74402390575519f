#!/usr/bin/env bash
# How long a whole run takes at a county's size, and how much memory it
# needs, beside two reference commands timed on the same files in the same
# run: counting the lines of the three exports (wc -l) and sorting the
# register case-insensitively in Polish (sort -f on it converted to UTF-8),
# the one costly thing the run must do as well.
#
# Usage: bench/run_bench.sh [sizes...]   (default: 10000 100000 1000000)
# Environment: BUILD the Release build folder (default: build-bench),
#              WORK the folder for the generated inputs (default: a new
#              temporary folder, removed at the end), JOBS the build
#              parallelism (default 2), ROUNDS the rounds per size
#              (default 3), PAUSE the seconds before each first run
#              (default 8).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
jobs="${JOBS:-2}"
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(10000 100000 1000000)

if [[ -n "${WORK:-}" ]]; then
  work="$WORK"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DANKIETA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target ankieta generate_inputs >/dev/null

# The office's setting, for the measured commands only (the script's own
# number formatting stays in the C locale).
export LC_ALL=C
office=(env LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw)

# Prints "<wall seconds> <peak kB> <cpu seconds>" of a command, its output
# discarded. CPU time (user + system) shows the work done when other
# programs share the processors and stretch the wall time.
measure() {
  local report
  report="$(mktemp)"
  /usr/bin/time -f '%e %M %U %S' -o "$report" "$@" >/dev/null
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$report"
  rm -f "$report"
}

# Each size is measured in a few rounds, and the median of each figure is
# printed with the range of the run times. A round runs the tool twice.
# The first run comes after a pause, as a user's run comes after an export:
# on a virtual machine, memory the system has not handed out for a few
# seconds costs a trap to the host on first touch (about 2 s per GB here).
# The second, straight after, mostly gets memory the first just gave back.
# The host's own load swings the times of every command by a third or more
# from minute to minute, which a single round cannot tell from the tool's.
#
# Every run of the tool lets its inputs go from the system's file cache
# once read, so they are read into it again before each run and before the
# reference commands: all start from cached inputs, as the exports are just
# after an export.
rounds="${ROUNDS:-3}"
pause="${PAUSE:-8}"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
lowest() { printf '%s\n' "$@" | sort -g | head -1; }
highest() { printf '%s\n' "$@" | sort -g | tail -1; }

printf '%-8s %8s | %7s %11s %7s %7s | %9s | %7s | %9s %7s\n' \
  N "input MB" "run s" "range" "cpu s" "peak MB" "2nd run s" "wc -l s" \
  "sort -f s" "sort MB"
declare -A run_seconds second_seconds
for n in "${sizes[@]}"; do
  dir="$work/$n"
  mkdir -p "$dir/out"
  "$build/generate_inputs" "$n" "$dir"
  input_bytes=$(cat "$dir"/zasob.tab "$dir"/kontur.tab "$dir"/ksiega.tab | wc -c)
  iconv -f WINDOWS-1250 -t UTF-8 "$dir/zasob.tab" >"$dir/zasob.utf8"

  inputs=("$dir/kontur.tab" "$dir/zasob.tab" "$dir/ksiega.tab")
  runs=() cpus=() peaks=() seconds=() wcs=() sorts=() sort_kbs=()
  for ((round = 0; round < rounds; round++)); do
    rm -f "$dir/out/Dane_ANKIETA.tab" "$dir/out/raport.txt"
    cat "${inputs[@]}" >/dev/null
    sleep "$pause"
    read -r run_s run_kb run_cpu < <(cd "$dir/out" &&
      measure "${office[@]}" "$build/ankieta" "${inputs[@]}")
    [[ -s "$dir/out/Dane_ANKIETA.tab" ]] || { echo "no output for $n" >&2; exit 1; }
    cat "${inputs[@]}" >/dev/null
    read -r second_s _ _ < <(cd "$dir/out" &&
      measure "${office[@]}" "$build/ankieta" "${inputs[@]}")
    cat "${inputs[@]}" >/dev/null
    read -r wc_s _ _ < <(measure wc -l "${inputs[@]}")
    read -r sort_s sort_kb _ < <(measure "${office[@]}" sort -f "$dir/zasob.utf8")
    runs+=("$run_s") cpus+=("$run_cpu") peaks+=("$run_kb")
    seconds+=("$second_s") wcs+=("$wc_s") sorts+=("$sort_s") sort_kbs+=("$sort_kb")
  done

  run_seconds[$n]=$(median "${runs[@]}")
  second_seconds[$n]=$(median "${seconds[@]}")
  printf '%-8s %8.1f | %7s %11s %7s %7.0f | %9s | %7s | %9s %7.0f\n' "$n" \
    "$(echo "$input_bytes / 1000000" | bc -l)" "${run_seconds[$n]}" \
    "$(lowest "${runs[@]}")-$(highest "${runs[@]}")" "$(median "${cpus[@]}")" \
    "$(echo "$(median "${peaks[@]}") / 1024" | bc -l)" "${second_seconds[$n]}" \
    "$(median "${wcs[@]}")" "$(median "${sorts[@]}")" \
    "$(echo "$(median "${sort_kbs[@]}") / 1024" | bc -l)"
  rm -rf "$dir"
done

if [[ -n "${run_seconds[100000]:-}" && -n "${run_seconds[1000000]:-}" ]]; then
  printf 'growth from 10^5 to 10^6, medians: %.1f-fold (second runs: %.1f-fold)\n' \
    "$(echo "${run_seconds[1000000]} / ${run_seconds[100000]}" | bc -l)" \
    "$(echo "${second_seconds[1000000]} / ${second_seconds[100000]}" | bc -l)"
fi
