#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing,
# and generates the Polish locale the office machines run in.
#
# Usage: tools/ensure-deps.sh [--clang|--package|--all]
#   (none)     native build and tests, and the benchmark (bc, time)
#   --clang    also clang and its sanitizer runtimes (ThreadSanitizer, fuzzing)
#   --package  also MinGW-w64 and zip (the Windows package)
#   --all      all of the above, and Wine and tmux (the Windows tests)
set -euo pipefail
source "$(dirname "$0")/usage.sh" "$@"

packages=(cmake ninja-build g++ make libicu-dev pkg-config locales python3
          googletest libgtest-dev clang-format-14 bc time)
clang=(clang-14 libclang-rt-14-dev)
windows=(g++-mingw-w64-x86-64 zip)
case "${1:-}" in
  "") ;;
  --clang) packages+=("${clang[@]}") ;;
  --package) packages+=("${windows[@]}") ;;
  --all) packages+=("${clang[@]}" "${windows[@]}" wine wine64 tmux) ;;
  *) echo "$0: unknown option $1 (see --help)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Wine gives a program the Polish ANSI code page only when the glibc locale
# pl_PL.UTF-8 exists, and the native tests decode in it too.
if ! locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; then
  echo "Generating the pl_PL.UTF-8 locale"
  "${sudo[@]}" sed -i 's/^# *\(pl_PL.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'pl_PL.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen >/dev/null
fi
