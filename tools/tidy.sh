#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) on C++ files of src/ and
# tests/fuzz/. Usage: tools/tidy.sh BUILD_DIR [FILE...]
# Without files it takes those the last commit changed (VOXT_TIDY_BASE=REV:
# those changed since REV). A build directory configured by CMake holds the
# compile_commands.json it needs. Exits nonzero on a finding; 0 with a reason when
# there is nothing to check or no clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/tidy.sh BUILD_DIR [FILE...]}
shift
if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "tidy: skipped: clang-tidy is not installed"
  exit 0
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: skipped: no $build/compile_commands.json (configure with CMake first)"
  exit 0
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  base=${VOXT_TIDY_BASE:-HEAD~1}
  changed=$(git diff --name-only --diff-filter=d "$base" HEAD -- 'src/*.cc' 'tests/fuzz/*.cc' 2>/dev/null || true)
  # A header is checked through the files beside it that include it.
  headers=$(git diff --name-only --diff-filter=d "$base" HEAD -- 'src/*.h' 2>/dev/null || true)
  for h in $headers; do
    stem=${h%.h}
    for f in "$stem.cc" "${stem}_test.cc"; do [ -f "$f" ] && changed+=$'\n'"$f"; done
  done
  mapfile -t files < <(printf '%s\n' "$changed" | sed '/^$/d' | sort -u)
fi
# Only files the build compiles (the fuzz targets only in a fuzz build).
checked=()
for f in "${files[@]}"; do
  [ -f "$f" ] && grep -q "\"file\": \"[^\"]*/$f\"" "$build/compile_commands.json" && checked+=("$f")
done
if [ ${#checked[@]} -eq 0 ]; then
  echo "tidy: nothing to check"
  exit 0
fi
echo "tidy: ${#checked[@]} file(s)"
printf '%s\n' "${checked[@]}" |
  xargs -P 4 -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error \
    2>/dev/null
