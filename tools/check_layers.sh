#!/usr/bin/env bash
# The floors of src/, a chain: a file includes only its own folder and the
# folders below it.
#   0 platform   the disk, console and clock interface, its POSIX side
#   1 core       run context, services, catalogue, formatter, host
#                configuration, category table, the stamp rule
#   2 report     the report table, the owners' reports, the spool's records
#                and its writer, the import file
#   3 index      the .IDX line and name, the name lists, the rebuild, the
#                index update
#   4 archive    the archive run: its scan and steps, its commit, the
#                recovery of its spool
#   5 commands   the command run
#   6 app utility   the programs
# What the programs are built from never includes testing/, the test doubles
# and fixtures, which may include any floor. Tests (*_test.cc,
# *test_support.h, testing/) may include testing/; outside core/ and
# platform/ they may also reach up, to run a whole program.
# Usage: tools/check_layers.sh [SRC_DIR]; exits 1 and names each include that
# runs up, and each folder that has no floor.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}

floor() {
  case $1 in
    platform) echo 0 ;;
    core|testing) echo 1 ;;
    report) echo 2 ;;
    index) echo 3 ;;
    archive) echo 4 ;;
    commands) echo 5 ;;
    app|utility) echo 6 ;;
    *) echo 9 ;;
  esac
}

bad=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ "$(floor "$folder")" = 9 ]; then
    echo "$folder: a folder of no floor" >&2
    bad=1
  fi
done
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
