#!/usr/bin/env bash
# How long a whole run takes at a county's size, and how much memory it
# needs, beside two reference commands timed on the same files in the same
# run: counting the lines of the three exports (wc -l) and sorting the
# register case-insensitively in Polish (sort -f on it converted to UTF-8),
# the one costly thing the run must do as well.
#
# With --windows, the Windows program instead: ankieta.exe, cross-built
# with MinGW-w64, runs under Wine beside the Linux build on the same inputs,
# the two taking turns, on the full exports and on a register alone (empty
# approval list and survey table, so that every register line goes to the
# report); both times, their ratio and both peaks of memory are printed,
# and the two builds' output files are compared byte for byte.
#
# Every figure is taken on a number of cores: the measured commands run
# pinned with taskset to the first 1, 2, 4 and 8 processors (those the
# machine has). With --vs COMMIT the build of that commit runs beside this
# tree's, the two taking turns, and each row gives the ratio of the two.
#
# With --wide, a survey table of a very wide header and a few short rows
# instead, each row written out to the header's width: the run's time and
# peak of memory, which must follow the input's size and not the output's
# (the approval list and register hold their headers alone, so the output
# is known and its bytes are checked). A case whose output the disk cannot
# hold with a tenth to spare is skipped; each output is deleted once
# checked.
#
# Usage: bench/run_bench.sh [--windows] [--vs COMMIT] [sizes...]
#          (default: 10000 100000 1000000 3000000; with --windows, 100000
#          1000000)
#        bench/run_bench.sh --wide [tabs:rows...]
#          (default: 4000000:250 16000000:1000)
# Environment: BUILD the Release build folder (default: build-bench),
#              BUILD_WIN the Windows one (default: build-bench-win),
#              CORES the core counts (default: 1 2 4 8, as many as there
#              are), BUILD_VS the folder for the --vs build (default:
#              build-bench-vs),
#              WORK the folder for the generated inputs (default: a new
#              temporary folder, removed at the end), JOBS the build
#              parallelism (default 2), ROUNDS the rounds
#              (default 3), PAUSE the seconds before each run
#              (default 8).
set -euo pipefail
source "$(dirname "$0")/../tools/usage.sh" "$@"

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
jobs="${JOBS:-2}"
windows=0
vs=""
wide=0
while (($#)); do
  case "$1" in
    --windows) windows=1; shift ;;
    --wide) wide=1; shift ;;
    --vs) vs="${2:?--vs needs a commit}"; shift 2 ;;
    *) break ;;
  esac
done
sizes=("$@")
if [[ ${#sizes[@]} -eq 0 ]]; then
  if ((windows)); then
    sizes=(100000 1000000)
  else
    sizes=(10000 100000 1000000 3000000)
  fi
fi

# What is left behind at the end: the temporary inputs, and in Windows mode
# Wine's server and its throw-away prefix.
cleanups=()
cleanup() {
  local step
  for step in "${cleanups[@]}"; do eval "$step"; done
}
trap cleanup EXIT

if [[ -n "${WORK:-}" ]]; then
  work="$WORK"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  cleanups+=('rm -rf "$work"')
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DANKIETA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target ankieta generate_inputs >/dev/null

# The cores each figure is taken on: the first n processors the process
# may use, for n in CORES that the machine has.
available=$(nproc)
cores=()
for n in ${CORES:-1 2 4 8}; do ((n <= available)) && cores+=("$n"); done
((${#cores[@]})) || cores=("$available")

# The other build, of the commit given with --vs, from a work tree of its
# own that is removed at the end.
programs=("$build/ankieta")
names=(this)
if [[ -n "$vs" ]]; then
  build_vs="${BUILD_VS:-$root/build-bench-vs}"
  vs_tree="$(mktemp -d)"
  cleanups+=('git -C "$root" worktree remove --force "$vs_tree" >/dev/null 2>&1 || rm -rf "$vs_tree"')
  git -C "$root" worktree add --detach "$vs_tree" "$vs" >/dev/null 2>&1
  # The work tree is new each time, so the folder is configured anew.
  rm -rf "$build_vs/CMakeCache.txt" "$build_vs/CMakeFiles"
  cmake -S "$vs_tree" -B "$build_vs" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DANKIETA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_vs" -j "$jobs" --target ankieta >/dev/null
  programs+=("$build_vs/ankieta")
  names+=("$(git -C "$root" rev-parse --short "$vs")")
fi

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

# Each figure is measured in a few rounds, and the median of each is
# printed with the range of the run times. Every run comes after a pause,
# as a user's run comes after an export: on a virtual machine, memory the
# system has not handed out for a few seconds costs a trap to the host on
# first touch (about 2 s per GB here). The host's own load swings the times
# of every command by a third or more from minute to minute, which a single
# round cannot tell from the tool's.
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

# ---- Wide mode ----------------------------------------------------------------

if ((wide)); then
  ((${#sizes[@]} > 0)) && [[ ${sizes[0]} == *:* ]] ||
    sizes=(4000000:250 16000000:1000)
  rounds="${ROUNDS:-1}"
  # The inputs of a case, the size of its output, and the check of its
  # bytes against those made apart: the survey's columns and then tabs
  # (empty names) in the header, short rows, no approvals, so each output
  # row is its row padded to the header's width, the two date columns that
  # the run adds included.
  cat >"$work/wide.py" <<'PY'
import sys

COLUMNS = "LP\tOPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM"

def row(i):
    return "%d\tGKN.6640.%d.2024\t\t\t\t\t01.02.2024" % (i, i)

def output(tabs, rows):
    yield (COLUMNS + "\t" * tabs + "\tZASOB_D_PRZYJ_OPER\tKONTUR_D_ZATW_OPER\r\n").encode()
    pad = ("\t" * (tabs + 2) + "\r\n").encode()
    for i in range(1, rows + 1):
        yield row(i).encode() + pad

what, path, tabs, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
if what == "inputs":
    with open(path + "/ksiega.tab", "w") as f:
        f.write(COLUMNS + "\t" * tabs + "\n")
        for i in range(1, rows + 1):
            f.write(row(i) + "\n")
    with open(path + "/kontur.tab", "w") as f:
        f.write("OPERAT\tDATA_ZATWIERDZENIA\n")
    with open(path + "/zasob.tab", "w") as f:
        f.write("NUMER\tOPERAT\tD_PRZYJECIA\n")
elif what == "size":
    print(sum(len(bytes_) for bytes_ in output(tabs, rows)))
else:
    with open(path, "rb") as f:
        for want in output(tabs, rows):
            if f.read(len(want)) != want:
                sys.exit(1)
        sys.exit(1 if f.read(1) else 0)
PY
  printf '%-9s %5s | %9s | %7s %11s %7s | %s\n' tabs rows "output GB" \
    "run s" range "peak MB" bytes
  for wide_case in "${sizes[@]}"; do
    tabs=${wide_case%%:*} rows=${wide_case##*:}
    dir="$work/wide-$tabs-$rows"
    mkdir -p "$dir/out"
    output_bytes=$(python3 "$work/wide.py" size - "$tabs" "$rows")
    output_gb=$(echo "$output_bytes / 10^9" | bc -l)
    free_bytes=$(($(df -Pk "$dir" | awk 'NR == 2 { print $4 }') * 1024))
    if ((free_bytes < output_bytes + output_bytes / 10 + (100 << 20))); then
      printf '%-9s %5s | %9.2f | skipped: %.1f GB free\n' "$tabs" "$rows" \
        "$output_gb" "$(echo "$free_bytes / 10^9" | bc -l)"
      rm -rf "$dir"
      continue
    fi
    python3 "$work/wide.py" inputs "$dir" "$tabs" "$rows"
    inputs=("$dir/kontur.tab" "$dir/zasob.tab" "$dir/ksiega.tab")
    runs=() peaks=() bytes=right
    for ((round = 0; round < rounds; round++)); do
      rm -f "$dir/out/Dane_ANKIETA.tab" "$dir/out/raport.txt"
      cat "${inputs[@]}" >/dev/null
      sleep "$pause"
      read -r run_s run_kb _ < <(cd "$dir/out" && {
        measure "${office[@]}" "$build/ankieta" "${inputs[@]}" || true; })
      runs+=("$run_s") peaks+=("$run_kb")
      # A run that fails (a full disk) must leave no file behind.
      if [[ ! -e "$dir/out/Dane_ANKIETA.tab" ]]; then
        bytes="no output"
      elif ! python3 "$work/wide.py" check "$dir/out/Dane_ANKIETA.tab" \
        "$tabs" "$rows"; then
        bytes=wrong
      fi
      compgen -G "$dir/out/.ankieta-*" >/dev/null &&
        bytes="$bytes, a temporary file left"
      rm -f "$dir/out/Dane_ANKIETA.tab" "$dir/out"/.ankieta-*
    done
    printf '%-9s %5s | %9.2f | %7s %11s %7.0f | %s\n' "$tabs" "$rows" \
      "$output_gb" "$(median "${runs[@]}")" \
      "$(lowest "${runs[@]}")-$(highest "${runs[@]}")" \
      "$(echo "$(median "${peaks[@]}") / 1024" | bc -l)" "$bytes"
    rm -rf "$dir"
  done
  rm -f "$work/wide.py"
  exit 0
fi

# ---- Windows mode -----------------------------------------------------------

if ((windows)); then
  "$root/tools/ensure-deps.sh" --all
  build_win="${BUILD_WIN:-$root/build-bench-win}"
  # As the Windows tests build it: -O2, because GCC 12 at -O3 raises false
  # -Wrestrict alarms inside std::string.
  cmake -S "$root" -B "$build_win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DANKIETA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_win" -j "$jobs" --target ankieta >/dev/null
  program="$build_win/ankieta.exe"

  # The office's setting under Wine, as tools/test-windows.sh makes it: a
  # fresh prefix, the Polish locale (so the ANSI code page 1250) and Warsaw
  # time, which the wineserver reads when it starts; one server, started
  # before anything is timed, serves every run.
  if [[ -x /usr/lib/wine/wine64 ]]; then
    wine=/usr/lib/wine/wine64
  else
    wine=$(command -v wine64 || command -v wine)
  fi
  wineserver=$(command -v wineserver)
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/ankieta-bench-wine.XXXXXX")
  export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
  unset WAYLAND_DISPLAY
  cleanups+=('"$wineserver" -k >/dev/null 2>&1 || true'
             '"$wineserver" -w >/dev/null 2>&1 || true' 'rm -rf "$scratch"')
  env LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw \
    "$wine" wineboot -i </dev/null >"$scratch/wineboot.log" 2>&1 || {
    cat "$scratch/wineboot.log" >&2
    exit 1
  }
  "$wineserver" -w
  env LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw "$wineserver" -p
  # A prefix's first program loads and registers what every later one finds
  # ready; that start, seconds long, is not the program's.
  "${office[@]}" "$wine" "$program" "$scratch/none" "$scratch/none" \
    "$scratch/none" </dev/null >/dev/null 2>&1 || true

  # Wine runs the program in the process it starts, so /usr/bin/time sees
  # the program's own peak of memory.
  linux_run() {
    measure "${office[@]}" taskset -c "0-$((c - 1))" "$build/ankieta" "$@"
  }
  windows_run() {
    local inputs=() file
    for file in "$@"; do inputs+=("Z:$file"); done
    measure "${office[@]}" taskset -c "0-$((c - 1))" "$wine" "$program" \
      "${inputs[@]}"
  }

  printf '%-8s %5s %-9s | %8s %11s %7s | %8s %11s %7s | %6s | %s\n' N cores \
    data "linux s" range "peak MB" "wine s" range "peak MB" ratio outputs
  for n in "${sizes[@]}"; do
    dir="$work/$n"
    mkdir -p "$dir/full" "$dir/register"
    "$build/generate_inputs" "$n" "$dir/full"
    # The register alone: the other two exports keep only their headers.
    cp "$dir/full/zasob.tab" "$dir/register/zasob.tab"
    for name in kontur.tab ksiega.tab; do
      head -n 1 "$dir/full/$name" >"$dir/register/$name"
    done
    for c in "${cores[@]}"; do
    for data in full register; do
      inputs=("$dir/$data/kontur.tab" "$dir/$data/zasob.tab"
              "$dir/$data/ksiega.tab")
      mkdir -p "$dir/$data/linux" "$dir/$data/windows"
      linux_s=() linux_kb=() windows_s=() windows_kb=()
      for ((round = 0; round < rounds; round++)); do
        # The two builds take turns, each going first in every other round,
        # each after a pause and with its inputs in the file cache.
        order=(linux windows)
        ((round % 2 == 0)) || order=(windows linux)
        for who in "${order[@]}"; do
          rm -f "$dir/$data/$who/Dane_ANKIETA.tab" "$dir/$data/$who/raport.txt"
          cat "${inputs[@]}" >/dev/null
          sleep "$pause"
          read -r run_s run_kb _ < <(cd "$dir/$data/$who" &&
            "${who}_run" "${inputs[@]}")
          [[ -s "$dir/$data/$who/raport.txt" ]] ||
            { echo "no output of the $who build for $n $data" >&2; exit 1; }
          if [[ $who == linux ]]; then
            linux_s+=("$run_s") linux_kb+=("$run_kb")
          else
            windows_s+=("$run_s") windows_kb+=("$run_kb")
          fi
        done
      done
      outputs=same
      for name in Dane_ANKIETA.tab raport.txt; do
        cmp -s "$dir/$data/linux/$name" "$dir/$data/windows/$name" ||
          outputs="$name differs"
      done
      linux_median=$(median "${linux_s[@]}")
      windows_median=$(median "${windows_s[@]}")
      printf '%-8s %5s %-9s | %8s %11s %7.0f | %8s %11s %7.0f | %6.2f | %s\n' \
        "$n" "$c" "$data" "$linux_median" \
        "$(lowest "${linux_s[@]}")-$(highest "${linux_s[@]}")" \
        "$(echo "$(median "${linux_kb[@]}") / 1024" | bc -l)" \
        "$windows_median" \
        "$(lowest "${windows_s[@]}")-$(highest "${windows_s[@]}")" \
        "$(echo "$(median "${windows_kb[@]}") / 1024" | bc -l)" \
        "$(echo "$windows_median / $linux_median" | bc -l)" "$outputs"
    done
    done
    rm -rf "$dir"
  done
  rm -f "$work/wide.py"
  exit 0
fi

# ---- Linux mode ---------------------------------------------------------------

# Each row: one build on a number of cores. "of 2 cores" is the time over
# the same build's time on 2 cores; "vs" the time over the other build's on
# the same cores (with --vs). The reference commands run once per size, on
# all cores.
#
# Every round runs every size on every number of cores with every build, in
# turn, so that the two times a ratio divides (a number of cores by 2 cores,
# 3*10^6 rows by 10^6, one build by the other) are taken a minute or two
# apart at most, through the same swings of the host's load; measured one
# size and one number of cores after another, they were a quarter of an
# hour apart, and one ratio moved by a tenth from one series to the next.
declare -A input_bytes_of seconds_of peak_of run_times run_cpus run_peaks
for n in "${sizes[@]}"; do
  dir="$work/$n"
  mkdir -p "$dir/out"
  "$build/generate_inputs" "$n" "$dir"
  input_bytes_of[$n]=$(cat "$dir"/zasob.tab "$dir"/kontur.tab "$dir"/ksiega.tab | wc -c)
  iconv -f WINDOWS-1250 -t UTF-8 "$dir/zasob.tab" >"$dir/zasob.utf8"
done

for ((round = 0; round < rounds; round++)); do
  echo "round $((round + 1)) of $rounds" >&2
  for n in "${sizes[@]}"; do
    dir="$work/$n"
    inputs=("$dir/kontur.tab" "$dir/zasob.tab" "$dir/ksiega.tab")
    for c in "${cores[@]}"; do
      # The builds take turns, each going first in every other round.
      order=("${!programs[@]}")
      ((round % 2 == 0)) || order=($(printf '%s\n' "${order[@]}" | tac))
      for p in "${order[@]}"; do
        rm -f "$dir/out/Dane_ANKIETA.tab" "$dir/out/raport.txt"
        cat "${inputs[@]}" >/dev/null
        sleep "$pause"
        read -r run_s run_kb run_cpu < <(cd "$dir/out" &&
          measure "${office[@]}" taskset -c "0-$((c - 1))" "${programs[p]}" \
            "${inputs[@]}")
        [[ -s "$dir/out/Dane_ANKIETA.tab" ]] ||
          { echo "no output of ${names[p]} for $n" >&2; exit 1; }
        # Every run's outputs are compared with this tree's first ones.
        if [[ ! -e "$dir/out/this.tab" && $p == 0 ]]; then
          mv "$dir/out/Dane_ANKIETA.tab" "$dir/out/this.tab"
          mv "$dir/out/raport.txt" "$dir/out/this.txt"
        elif [[ -e "$dir/out/this.tab" ]] &&
             { ! cmp -s "$dir/out/Dane_ANKIETA.tab" "$dir/out/this.tab" ||
               ! cmp -s "$dir/out/raport.txt" "$dir/out/this.txt"; }; then
          echo "the outputs of ${names[p]} and this tree differ for $n" >&2
          exit 1
        fi
        run_times[$n,$c,$p]+="$run_s " run_cpus[$n,$c,$p]+="$run_cpu "
        run_peaks[$n,$c,$p]+="$run_kb "
      done
    done
  done
done

printf '%-8s %8s %5s %-8s | %7s %11s %7s %7s | %10s %6s\n' \
  N "input MB" cores build "run s" range "cpu s" "peak MB" "of 2 cores" vs
for n in "${sizes[@]}"; do
  dir="$work/$n"
  inputs=("$dir/kontur.tab" "$dir/zasob.tab" "$dir/ksiega.tab")
  for c in "${cores[@]}"; do
    for p in "${!programs[@]}"; do
      # shellcheck disable=SC2206
      t=(${run_times[$n,$c,$p]}) k=(${run_peaks[$n,$c,$p]})
      seconds_of[$n,$c,$p]=$(median "${t[@]}")
      peak_of[$n,$c,$p]=$(median "${k[@]}")
    done
  done
  for c in "${cores[@]}"; do
    for p in "${!programs[@]}"; do
      # shellcheck disable=SC2206
      t=(${run_times[$n,$c,$p]}) u=(${run_cpus[$n,$c,$p]})
      of_two=-
      if [[ -n "${seconds_of[$n,2,$p]:-}" ]]; then
        of_two=$(printf '%.2f' "$(echo "${seconds_of[$n,$c,$p]} / ${seconds_of[$n,2,$p]}" | bc -l)")
      fi
      ratio=-
      if ((p > 0)); then
        ratio=$(printf '%.2f' "$(echo "${seconds_of[$n,$c,0]} / ${seconds_of[$n,$c,$p]}" | bc -l)")
      fi
      printf '%-8s %8.1f %5s %-8s | %7s %11s %7s %7.0f | %10s %6s\n' "$n" \
        "$(echo "${input_bytes_of[$n]} / 1000000" | bc -l)" "$c" "${names[p]}" \
        "${seconds_of[$n,$c,$p]}" "$(lowest "${t[@]}")-$(highest "${t[@]}")" \
        "$(median "${u[@]}")" "$(echo "${peak_of[$n,$c,$p]} / 1024" | bc -l)" \
        "$of_two" "$ratio"
    done
  done
  cat "${inputs[@]}" >/dev/null
  read -r wc_s _ _ < <(measure wc -l "${inputs[@]}")
  read -r sort_s sort_kb _ < <(measure "${office[@]}" sort -f "$dir/zasob.utf8")
  printf '%-8s reference commands: wc -l %s s; sort -f of the register %s s, %.0f MB\n' \
    "$n" "$wc_s" "$sort_s" "$(echo "$sort_kb / 1024" | bc -l)"
  rm -rf "$dir"
done

# Cost should grow in a straight line with the data: three times the rows,
# about three times the time and the memory.
if [[ -n "${seconds_of[1000000,${cores[0]},0]:-}" && -n "${seconds_of[3000000,${cores[0]},0]:-}" ]]; then
  for c in "${cores[@]}"; do
    for p in "${!programs[@]}"; do
      printf 'growth from 10^6 to 3*10^6 on %s cores, %s: time %.2f-fold, peak memory %.2f-fold\n' \
        "$c" "${names[p]}" \
        "$(echo "${seconds_of[3000000,$c,$p]} / ${seconds_of[1000000,$c,$p]}" | bc -l)" \
        "$(echo "${peak_of[3000000,$c,$p]} / ${peak_of[1000000,$c,$p]}" | bc -l)"
    done
  done
fi
