# Sourced by the project's scripts with their arguments: -h or --help
# prints the comment at the top of the script (its usage) and ends it, and
# a script that takes no arguments (ANKIETA_NO_ARGUMENTS=1 before the
# source line) refuses any other.
for arg in "$@"; do
  if [[ $arg == -h || $arg == --help ]]; then
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
    exit 0
  fi
done
if [[ ${ANKIETA_NO_ARGUMENTS:-0} == 1 && $# -gt 0 ]]; then
  echo "$0: takes no arguments (see --help)" >&2
  exit 2
fi
unset ANKIETA_NO_ARGUMENTS
