#!/usr/bin/env bash
# The build lists its sources by name, so a file no list holds is built by
# nobody: a unit that never links, a test that never runs. This names each:
# a .cc of src/<folder>/ missing from src/<folder>/CMakeLists.txt (the
# programs' mains from the top CMakeLists.txt), a fuzz target of tests/fuzz/
# missing from cmake/fuzz.cmake, a tests/*.cmake the top CMakeLists.txt does
# not include, and a folder of src/ the top CMakeLists.txt does not enter.
# Usage: tools/check_sources.sh [ROOT]; exits 1 when it names any.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}

# The names a CMake file gives, comments left out.
names_in() { sed 's/#.*//' "$1" | tr -s ' \t()' '\n\n\n\n'; }
listed() { names_in "$2" | grep -qxF "$1"; }

bad=0
miss() {
  echo "$1" >&2
  bad=1
}

for dir in "$root"/src/*/; do
  folder=$(basename "$dir")
  listed "$folder" "$root/CMakeLists.txt" || miss "src/$folder: not among the folders of CMakeLists.txt"
  list="$dir/CMakeLists.txt"
  if [ ! -f "$list" ]; then
    miss "src/$folder: no CMakeLists.txt"
    continue
  fi
  for file in "$dir"*.cc; do
    [ -e "$file" ] || continue
    name=$(basename "$file")
    case $name in
      *_main.cc) listed "src/$folder/$name" "$root/CMakeLists.txt" ||
        miss "src/$folder/$name: in no add_executable of CMakeLists.txt" ;;
      *) listed "$name" "$list" || miss "src/$folder/$name: not listed in src/$folder/CMakeLists.txt" ;;
    esac
  done
done
for file in "$root"/tests/fuzz/*_fuzz.cc; do
  [ -e "$file" ] || continue
  name=$(basename "$file" .cc)
  listed "$name" "$root/cmake/fuzz.cmake" || miss "tests/fuzz/$name.cc: not listed in cmake/fuzz.cmake"
done
for file in "$root"/tests/*.cmake; do
  [ -e "$file" ] || continue
  name=$(basename "$file" .cmake)
  listed "$name" "$root/CMakeLists.txt" || miss "tests/$name.cmake: not included by CMakeLists.txt"
done

if [ "$bad" = 0 ]; then echo "sources: every source is in the build"; fi
exit "$bad"
