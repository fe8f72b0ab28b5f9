#!/usr/bin/env bash
# Configures, builds and runs every test. Usage: tools/test.sh [build-dir] [extra cmake args...]
# A test that is skipped (no FUSE, no cpack, ...) has its reason printed after
# the summary: ctest itself shows it only with -V.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXT_TESTS=ON "$@"
cmake --build "$build" -j"$(nproc)"
rc=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 | tee "$build/ctest.out" || rc=$?  # pipefail: ctest's status
# "	260 - fat_volume (Skipped)" in the summary, the output in LastTest.log.
log=$build/Testing/Temporary/LastTest.log
sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$build/ctest.out" | while read -r name; do
  reason=$(awk -v t="$name" '
    $0 ~ "^[0-9]+/[0-9]+ Testing: " && $NF == t { want = 1; next }
    want && /^Output:/ { getline; grab = 1; next }
    grab && /^<end of output>/ { exit }
    grab { last = $0 }
    END { print last }' "$log" 2>/dev/null)
  echo "skipped: $name: ${reason:-no reason given}"
done
exit "$rc"
