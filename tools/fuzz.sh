#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each one.
#
#   tools/fuzz.sh [SECONDS]          every target SECONDS (default 30), all at
#                                    once, each on a throw-away copy of its seeds
#   tools/fuzz.sh --long MINUTES JOBS
#                                    every target MINUTES, each with JOBS
#                                    parallel jobs, on a corpus kept in
#                                    build-fuzz/long-corpus/ between runs
#
# A target's dictionary tests/fuzz/<name>.dict is used when present.
# Exits 1 when any target finds a crash, a leak, a timeout or a broken
# property; the inputs are kept in build-fuzz/findings/. The seed corpora in
# tests/fuzz/corpus/ are never written. VOXT_FUZZ_BUILD overrides the build
# directory, VOXT_FUZZ_TARGETS="a b" runs only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOXT_FUZZ_BUILD:-$root/build-fuzz}

usage() {
  echo "usage: $0 [SECONDS] | --long MINUTES JOBS" >&2
  exit 2
}

long=0
seconds=30
jobs=1
if [ "${1:-}" = "--long" ]; then
  [ $# -eq 3 ] || usage
  [[ $2 =~ ^[0-9]+$ && $3 =~ ^[0-9]+$ && $2 -gt 0 && $3 -gt 0 ]] || usage
  long=1
  seconds=$(($2 * 60))
  jobs=$3
elif [ $# -eq 1 ]; then
  [[ $1 =~ ^[0-9]+$ && $1 -gt 0 ]] || usage
  seconds=$1
elif [ $# -gt 1 ]; then
  usage
fi

for tool in clang clang++ cmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "fuzz: $tool not found (the fuzz build needs clang and libclang-rt)" >&2
    exit 1
  fi
done

cores=$(nproc 2>/dev/null || echo 2)
build_jobs=$((cores < 8 ? cores : 8))
if ! grep -qs '^VOXT_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  if ! CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVOXT_FUZZ=ON -DVOXT_TESTS=OFF \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; then
    echo "fuzz: configuring $build failed" >&2
    exit 1
  fi
fi
if ! cmake --build "$build" --target fuzz -j"$build_jobs" >"$build/fuzz-build.log" 2>&1; then
  grep -E 'error|Error' "$build/fuzz-build.log" | head -20 >&2
  echo "fuzz: building the fuzz targets failed (log: $build/fuzz-build.log)" >&2
  exit 1
fi

targets=()
if [ -n "${VOXT_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$VOXT_FUZZ_TARGETS"
else
  for src in "$root"/tests/fuzz/*_fuzz.cc; do
    name=$(basename "$src" _fuzz.cc)
    targets+=("$name")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no target" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/voxt-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
findings=$build/findings
mkdir -p "$findings"

# One target: its corpus, its log, its findings. Gives the fuzzer's exit code.
run_target() {
  local name=$1 corpus out=$work/$1
  mkdir -p "$out/artifacts"
  if [ $long -eq 1 ]; then
    corpus=$build/long-corpus/$name
    mkdir -p "$corpus"
    cp -n "$root/tests/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  else
    corpus=$out/corpus
    mkdir -p "$corpus"
    cp "$root/tests/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  fi
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 -artifact_prefix="$out/artifacts/")
  [ -f "$root/tests/fuzz/$name.dict" ] && args+=(-dict="$root/tests/fuzz/$name.dict")
  [ $long -eq 1 ] && args+=(-jobs="$jobs" -workers="$jobs")
  (cd "$out" && "$build/${name}_fuzz" "${args[@]}" "$corpus" >"$out/log" 2>&1)
}

# Runs at most as many targets at once as there are cores for them.
slots=$((long == 1 ? cores / jobs : cores))
[ $slots -ge 1 ] || slots=1
declare -A pid_of
for name in "${targets[@]}"; do
  if [ ! -x "$build/${name}_fuzz" ]; then
    echo "fuzz: $build/${name}_fuzz was not built" >&2
    exit 1
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do sleep 1; done
  run_target "$name" &
  pid_of[$name]=$!
done

passed=0
failed=0
for name in "${targets[@]}"; do
  rc=0
  wait "${pid_of[$name]}" || rc=$?
  out=$work/$name
  logs=("$out/log")
  [ $long -eq 1 ] && logs+=("$out"/fuzz-*.log)
  execs=$(cat "${logs[@]}" 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' |
          awk '{s += $1} END {print s + 0}')
  if [ $long -eq 1 ]; then
    corpus_size=$(find "$build/long-corpus/$name" -type f | wc -l)
  else
    corpus_size=$(find "$out/corpus" -type f | wc -l)
  fi
  found=$(find "$out/artifacts" -type f | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -gt 0 ]; then
    failed=$((failed + 1))
    rm -rf "${findings:?}/$name"
    mkdir -p "$findings/$name"
    cp "$out/artifacts"/* "$findings/$name"/ 2>/dev/null || true
    cat "${logs[@]}" >"$findings/$name/log" 2>/dev/null || true
    echo "fuzz: $name FAILED (exit $rc, $found input(s) in $findings/$name)"
    grep -a -h -m 3 -E 'GuardPlatform:|fuzz property broken|ERROR:|runtime error|SUMMARY' \
      "${logs[@]}" 2>/dev/null | sed 's/^/    /' || true
  else
    passed=$((passed + 1))
    echo "fuzz: $name ok (${seconds}s, $execs runs, corpus $corpus_size)"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
