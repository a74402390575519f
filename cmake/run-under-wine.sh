#!/usr/bin/env bash
# How CTest runs the cross-built Windows test programs (the emulator that
# cmake/mingw-w64.cmake names): under Wine, with their output's CR LF line
# ends turned into LF, so that CTest's reading of GoogleTest's list of tests
# finds the names without a CR after each. The exit code is the program's.
#
# The output goes through a file, not a pipe: the first program of a Wine
# session starts Wine's services, which keep what they inherit open, and a
# pipe held so never ends for CTest, which would wait for it.
#
# Usage: cmake/run-under-wine.sh WINE PROGRAM.exe [arguments...]
#   WINE   the Wine loader (wine64 or wine)
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
  exit 0
fi
if [[ $# -lt 2 ]]; then
  echo "usage: $0 WINE PROGRAM.exe [arguments...]" >&2
  exit 2
fi
wine=$1
shift
output=$(mktemp "${TMPDIR:-/tmp}/ankieta-wine-output.XXXXXX")
trap 'rm -f "$output"' EXIT
"$wine" "$@" >"$output" 2>&1
status=$?
tr -d '\r' <"$output"
exit $status
