#!/usr/bin/env bash
# Source hygiene: no trailing whitespace, a final newline, LF line ends, and
# C++ laid out as .clang-format says (clang-format 14, which
# tools/ensure-deps.sh installs; a newer one lays some lines out otherwise).
# Example exports and fuzz corpora are data in the office's own format
# (CR LF, Windows-1250) and are left alone.
#
# Usage: tools/lint.sh
set -euo pipefail
ANKIETA_NO_ARGUMENTS=1 source "$(dirname "$0")/usage.sh" "$@"
cd "$(dirname "$0")/.."
status=0
while IFS= read -r -d '' file; do
  case "$file" in
    examples/*|fuzz/corpus/*|*.tab) continue ;;
  esac
  grep -Iq . "$file" 2>/dev/null || continue  # binary or empty
  if grep -nE '[[:space:]]$' "$file" | head -n 3 | sed "s|^|$file:|" | grep .; then
    echo "$file: trailing whitespace or CR" >&2
    status=1
  fi
  if [[ -n $(tail -c 1 "$file") ]]; then
    echo "$file: no newline at the end" >&2
    status=1
  fi
done < <(git ls-files -z)

# MinGW's emulated thread-local storage may free a thread's objects before
# their destructors run when the thread ends, so a thread_local must be of a
# type with nothing to destroy: a plain scalar or pointer, or a type the next
# line checks with static_assert(std::is_trivially_destructible_v<...>).
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 awk '
    function report() { print pending ": thread_local of a type that may need destroying" > "/dev/stderr"; found = 1 }
    FNR == 1 { if (pending != "") report(); pending = "" }
    pending != "" {
      if ($0 !~ /static_assert\(std::is_trivially_destructible_v/) report()
      pending = ""
    }
    /thread_local/ && !/^[[:space:]]*\/\// {
      plain = "thread_local (constinit )?(const )?(bool|char|int|unsigned|long|double|float|std::u?int[0-9]+_t|std::size_t)[[:space:]]"
      if ($0 ~ plain || $0 ~ /thread_local [[:alnum:]_:<>]+[[:space:]]*\*/) next
      pending = FILENAME ":" FNR
    }
    END { if (pending != "") report(); exit found }'; then
  status=1
fi

if ! command -v clang-format-14 >/dev/null; then
  echo "clang-format-14 is missing: run tools/ensure-deps.sh" >&2
  exit 1
fi
# Names each file laid out otherwise; clang-format-14 -i FILE fixes it.
while IFS= read -r -d '' file; do
  if ! clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "$file: not laid out as .clang-format says" >&2
    status=1
  fi
done < <(git ls-files -z '*.cpp' '*.h')
exit $status
