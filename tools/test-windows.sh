#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 and tests it under Wine:
#   1. installs MinGW-w64, Wine, the GoogleTest sources and the Polish locale
#      when they are missing;
#   2. cross-builds ankieta.exe and ankieta_tests.exe (the CMake preset
#      windows, in build/windows; warnings as errors);
#   3. checks that ankieta.exe needs no DLL beyond those of Windows itself;
#   4. in a fresh, throw-away Wine prefix with the office's setting (Polish
#      locale, so ANSI code page 1250; Warsaw time), runs the unit tests
#      (through ctest, as ctest --preset windows runs them by hand) and then
#      the end-to-end suite against ankieta.exe;
#   5. runs ankieta.exe in a terminal (tmux): alone on its console it asks
#      for Enter and waits, started by cmd or redirected it ends at once;
#   6. packs the release (tools/package-windows.sh, dist/) from this build
#      and tests the zip: its contents, the program's version and manifest,
#      and the unpacked program on its examples.
# Needs no display and asks nothing. Exits non-zero on any failure.
#
# Usage: tools/test-windows.sh
# Environment: JOBS the build and unit test parallelism (default 2).
set -euo pipefail
ANKIETA_NO_ARGUMENTS=1 source "$(dirname "$0")/usage.sh" "$@"

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
jobs=${JOBS:-2}
triplet=x86_64-w64-mingw32

# ---- 1. Tools -------------------------------------------------------------

# MinGW-w64, Wine, the GoogleTest sources and the Polish locale (Wine gives a
# program the ANSI code page 1250 only when pl_PL.UTF-8 exists).
"$root/tools/ensure-deps.sh" --all

# The 64-bit loader runs 64-bit programs without the 32-bit half of Wine.
if [[ -x /usr/lib/wine/wine64 ]]; then
  wine=/usr/lib/wine/wine64
else
  wine=$(command -v wine64 || command -v wine)
fi
wineserver=$(command -v wineserver)

# ---- 2. Build -------------------------------------------------------------

# The preset: Release without debug information, which links much faster;
# -O2 because GCC 12 at -O3 raises false -Wrestrict alarms inside
# std::string.
echo "=== cross build in $build"
(cd "$root" && cmake --preset windows >/dev/null &&
  cmake --build --preset windows -j "$jobs")
echo "($SECONDS s so far)"

program=$build/ankieta.exe

# ---- 3. Only Windows' own DLLs ---------------------------------------------

echo "=== DLLs imported by ankieta.exe"
dlls=$("$triplet-objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p')
echo "$dlls" | sed 's/^/  /'
system_dll='^(kernel32|kernelbase|ntdll|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|bcrypt|ws2_32|version|rpcrt4)\.dll$'
foreign=$(echo "$dlls" | grep -viE "$system_dll" || true)
if [[ -n $foreign ]]; then
  echo "ankieta.exe needs DLLs that Windows does not ship:" $foreign >&2
  exit 1
fi

# ---- 4. Tests under Wine ---------------------------------------------------

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ankieta-wine.XXXXXX")
export WINEPREFIX=$scratch/prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
export DISPLAY=
unset WAYLAND_DISPLAY
# The wineserver takes the zone from TZ when it starts, and the ANSI code page
# from the locale.
export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw

cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "=== fresh Wine prefix in $WINEPREFIX"
timeout 300 "$wine" wineboot -i </dev/null >"$scratch/wineboot.log" 2>&1 || {
  cat "$scratch/wineboot.log" >&2
  echo "wineboot failed" >&2
  exit 1
}
"$wineserver" -w
# Keep one wineserver for the whole run: otherwise every program start
# brings up the server and Wine's services again, seconds each time.
"$wineserver" -p
echo "($SECONDS s so far)"

failed=0

echo "=== unit tests (ankieta_tests.exe under Wine, one process per test)"
if ! (cd "$root" && timeout 300 ctest --preset windows -j "$jobs" </dev/null); then
  echo "unit tests FAILED" >&2
  failed=1
fi
echo "($SECONDS s so far)"

# The suites call "wine"; make that the 64-bit loader of this prefix.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$wine" >"$scratch/bin/wine"
chmod +x "$scratch/bin/wine"
export PATH="$scratch/bin:$PATH"

echo "=== end-to-end tests (ankieta.exe under Wine)"
if ! timeout 400 python3 "$root/tests/e2e/run_e2e.py" --program "$program" --wine \
    </dev/null; then
  echo "end-to-end tests FAILED" >&2
  failed=1
fi
echo "($SECONDS s so far)"

# ---- 5. The console window -------------------------------------------------

echo "=== console window (ankieta.exe under Wine in tmux)"
if ! timeout 400 python3 "$root/tests/e2e/console_window_test.py" \
    --program "$program" </dev/null; then
  echo "console window tests FAILED" >&2
  failed=1
fi
echo "($SECONDS s so far)"

# ---- 6. The release --------------------------------------------------------

echo "=== release package"
if zip=$("$root/tools/package-windows.sh" </dev/null); then
  if ! timeout 300 python3 "$root/tests/e2e/package_test.py" --zip "$zip" \
      </dev/null; then
    echo "package tests FAILED" >&2
    failed=1
  fi
else
  echo "packing FAILED" >&2
  failed=1
fi

if ((failed)); then
  echo "=== Windows tests: FAILED" >&2
  exit 1
fi
echo "=== Windows tests: passed ($SECONDS s)"
