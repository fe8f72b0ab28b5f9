#!/usr/bin/env bash
# The floors of src/: a file includes only its own floor and those below it.
#   0 platform   the disk, console and clock interface, its POSIX side
#   1 core       run context, services, catalogue, formatter, host
#                configuration, category table, the stamp rule
#   2 archive index report commands   the work of the two runs
#   3 app utility                     the programs
# What the programs are built from follows the floors strictly and never
# includes testing/, the test doubles and fixtures. Tests (*_test.cc,
# *test_support.h, testing/) may include testing/; outside core/ and
# platform/ they may also reach up, to run a whole program.
# Usage: tools/check_layers.sh [SRC_DIR]; exits 1 and names each include that
# runs up.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}

floor() {
  case $1 in
    platform) echo 0 ;;
    core|testing) echo 1 ;;
    archive|index|report|commands) echo 2 ;;
    app|utility) echo 3 ;;
    *) echo 9 ;;
  esac
}

bad=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  dir=${rel%%/*}
  [ "$dir" = "$rel" ] && continue
  own=$(floor "$dir")
  is_test=0
  case $rel in *_test.cc|*test_support.h) is_test=1 ;; esac
  [ "$dir" = testing ] && is_test=1
  while IFS= read -r inc; do
    to=${inc%%/*}
    [ "$to" = "$inc" ] && continue
    if [ "$to" = testing ] && [ "$is_test" = 0 ]; then
      echo "$rel: includes the test double $inc" >&2
      bad=1
    elif [ "$to" = testing ]; then
      continue
    elif [ "$is_test" = 1 ] && [ "$own" -ge 2 ] || [ "$dir" = testing ]; then
      continue
    elif [ "$(floor "$to")" -gt "$own" ]; then
      echo "$rel: includes $inc from a higher floor" >&2
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cc' | sort)

if [ "$bad" = 0 ]; then echo "layers: no include runs up a floor"; fi
exit "$bad"
