#!/usr/bin/env bash
# Builds the Windows release and packs what an office downloads:
#
#   dist/ankieta-<version>-windows-x64.zip
#     ankieta.exe   the Release program, cross-built with MinGW-w64 (static,
#                   symbols stripped; version and manifest as resources)
#     CZYTAJ.txt    the guide for office staff (packaging/windows/CZYTAJ.txt)
#                   as Notepad reads it: UTF-8 with a byte-order mark, CR LF
#     kontur.tab, zasob.tab, ksiega.tab
#                   the example exports, beside the program, so that a double
#                   click right after unpacking runs it on them
#
# The version is that of the project() call in CMakeLists.txt, and
# CHANGELOG.md must have an entry ("## <version>") for it. Installs the
# packages it needs when they are missing; prints the path of the zip.
#
# Usage: tools/package-windows.sh
# Environment: JOBS the build parallelism (default 2).
#
# The build is the CMake preset windows, in build/windows, the one that
# tools/test-windows.sh tests, so the packed program is the one its tests
# ran.
set -euo pipefail
ANKIETA_NO_ARGUMENTS=1 source "$(dirname "$0")/usage.sh" "$@"

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
dist=$root/dist
triplet=x86_64-w64-mingw32

"$root/tools/ensure-deps.sh" --package >&2

version=$(sed -n 's/^project(ankieta VERSION \([0-9]*\.[0-9]*\.[0-9]*\)[ )].*/\1/p' \
  "$root/CMakeLists.txt")
if [[ -z $version ]]; then
  echo "CMakeLists.txt: no 'project(ankieta VERSION x.y.z ...)'" >&2
  exit 1
fi
if ! grep -qx "## $version" "$root/CHANGELOG.md"; then
  echo "CHANGELOG.md has no entry '## $version'" >&2
  exit 1
fi

echo "=== ankieta $version: Release build in $build" >&2
(cd "$root" && cmake --preset windows >/dev/null &&
  cmake --build --preset windows -j "${JOBS:-2}" --target ankieta >&2)

stage=$(mktemp -d "${TMPDIR:-/tmp}/ankieta-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT

"$triplet-strip" -o "$stage/ankieta.exe" "$build/ankieta.exe"
# Notepad of every Windows version takes a file with a byte-order mark for
# UTF-8 and shows CR LF as line ends.
{
  printf '\xEF\xBB\xBF'
  sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r*$/\r/' "$root/packaging/windows/CZYTAJ.txt"
} >"$stage/CZYTAJ.txt"
cp "$root/examples/kontur.tab" "$root/examples/zasob.tab" \
  "$root/examples/ksiega.tab" "$stage/"

# Every file dated as the commit it comes from, not the hour it was packed.
if stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [[ -n $stamp ]]; then
  touch -d "@$stamp" "$stage"/*
fi

mkdir -p "$dist"
zip=$dist/ankieta-$version-windows-x64.zip
rm -f "$zip"
(cd "$stage" &&
  zip -q -X -D "$zip" ankieta.exe CZYTAJ.txt kontur.tab zasob.tab ksiega.tab)
echo "$zip"
