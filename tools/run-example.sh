#!/usr/bin/env bash
# Builds ankieta and runs it on the example exports in examples/, the way an
# office runs it: Polish locale, Warsaw time, outputs in the working folder
# (build/example-run).
#
# Usage: tools/run-example.sh
# Environment: JOBS the build parallelism (default: the number of processors).
# The build is the CMake preset release, in build/release.
set -euo pipefail
ANKIETA_NO_ARGUMENTS=1 source "$(dirname "$0")/usage.sh" "$@"
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/ensure-deps.sh"

build="$root/build/release"
(cd "$root" && cmake --preset release >/dev/null &&
  cmake --build --preset release -j"${JOBS:-$(nproc)}" --target ankieta >/dev/null)

work="$root/build/example-run"
rm -rf "$work" && mkdir -p "$work"
cd "$work"
echo "\$ ankieta examples/kontur.tab examples/zasob.tab examples/ksiega.tab"
set +e
LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw "$build/ankieta" \
  "$root/examples/kontur.tab" "$root/examples/zasob.tab" "$root/examples/ksiega.tab"
code=$?
set -e
echo "(exit code $code)"
echo
echo "Outputs in $work:"
for f in Dane_ANKIETA.tab raport.txt; do
  [[ -f $f ]] || continue
  echo "--- $f"
  sed 's/\r$//' "$f"
done
exit "$code"
