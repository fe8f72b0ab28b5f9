#!/usr/bin/env bash
# Two builds of voxt against the same C floors in one batch: each round runs
# the floor and the two builds, in an order drawn afresh, on the same tree
# after its reset, the console into a pipe read to the end; medians, each
# build's ratio to the floor with the lowest and highest ratio of a round, the
# peak memory of all three. A change is measured this way: the machine's load
# moves all three alike. Not a test: run it by hand.
#
# Usage: tools/bench_compare.sh BEFORE AFTER [--rounds N] [--big] [--dir DIR]
#                                [--only archive|commands|startup]
#   BEFORE, AFTER: voxt programs (built with -DCMAKE_BUILD_TYPE=Release);
#   --rounds: rounds of each row (default 5; start-up and the one-command
#   row take eight times as many); --big: the 100,000-message row too (some
#   minutes); --only: one part: the archive rows, the command rows (1,000
#   @R, 1 @D and 1,000 mixed on 50,000 files, and 1,000 @R against 1 @R of
#   each build), or start-up.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n 2,16p "$0"; exit 2; }
before=$(realpath "$1") after=$(realpath "$2")
shift 2
rounds=5 big=0 base= only=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --big) big=1; shift ;;
    --dir) base=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) sed -n 2,16p "$0"; exit 2 ;;
  esac
done
case $only in
  ""|archive|commands|startup) ;;
  *) sed -n 2,16p "$0"; exit 2 ;;
esac
part() { [ -z "$only" ] || [ "$only" = "$1" ]; }
if [ -z "$base" ]; then
  work=$(mktemp -d /tmp/voxt-compare.XXXXXX)
  trap 'rm -rf "$work"' EXIT
else
  mkdir -p "$base"
  work=$(cd "$base" && pwd)
fi
cd "$work"
cc -O2 -o floor "$repo/../shared/bench/floor.c"
cc -O2 -o floor_refuse "$repo/tools/floor_refuse.c"
cc -O2 -o bench_cmd "$repo/tools/bench_cmd.c"
cc -O2 -o bench_time "$repo/tools/bench_time.c"
printf '#include <unistd.h>\nint main(void) { return write(1, "hello\\n", 6) != 6; }\n' >hello.c
cc -O2 -static -o hello hello.c
printf 'o\n' >yes
echo "trees in $work, file system $(stat -f -c %T "$work"), $(date -u +%FT%TZ)"
tree() { python3 "$repo/tools/bench_tree.py" "$@" >/dev/null; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# row LABEL ROUNDS RESET DIR -- FLOOR... -- ARGS...: ARGS go to both builds.
row() {
  local label=$1 n=$2 reset=$3 dir=$4
  shift 5
  local floor=()
  while [ "$1" != -- ]; do floor+=("$1"); shift; done
  shift
  local -a t0=() t1=() t2=()
  local p0=0 p1=0 p2=0 out i
  for _ in $(seq "$n"); do
    # A fresh order each round: a program run just after another one runs
    # faster or slower by some per cent (caches, the scheduler), and a fixed
    # order would hand that to one of them every time.
    for i in $(shuf -i 0-2); do
      $reset
      sync
      case $i in
        0) out=$(./bench_time -p "$dir" "$work/yes" -- "${floor[@]}" 2>/dev/null) ;;
        1) out=$(./bench_time -p "$dir" "$work/yes" -- "$before" "$@" 2>/dev/null) ;;
        2) out=$(./bench_time -p "$dir" "$work/yes" -- "$after" "$@" 2>/dev/null) ;;
      esac
      eval "t$i+=(${out% *})"
      eval "[ ${out#* } -gt \$p$i ] && p$i=${out#* }" || true
    done
  done
  local m0 m1 m2
  m0=$(printf '%s\n' "${t0[@]}" | median)
  m1=$(printf '%s\n' "${t1[@]}" | median)
  m2=$(printf '%s\n' "${t2[@]}" | median)
  # The spread of the rounds' own ratios to the floor: how far the noise of
  # the machine reaches.
  local s1 s2
  s1=$(spread "${t0[*]}" "${t1[*]}")
  s2=$(spread "${t0[*]}" "${t2[*]}")
  awk -v l="$label" -v a="$m0" -v b="$m1" -v c="$m2" -v pa="$p0" -v pb="$p1" -v pc="$p2" -v n="$n" \
    -v s1="$s1" -v s2="$s2" \
    'BEGIN { printf "%-26s floor %8.1f ms  before %8.1f (%.2f, %s)  after %8.1f (%.2f, %s)  x%d  peak kB %d / %d / %d\n",
             l, a / 1e6, b / 1e6, b / a, s1, c / 1e6, c / a, s2, n, pa, pb, pc }'
}
# spread "FLOOR TIMES" "TIMES": the lowest and highest ratio of a round.
spread() {
  paste <(tr ' ' '\n' <<<"$1") <(tr ' ' '\n' <<<"$2") |
    awk '{ r = $2 / $1; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
         END { printf "%.2f-%.2f", lo, hi }'
}
none() { :; }
# scale LABEL ROUNDS RESET_1 RESET_N DIR -- ARGS...: each build against
# itself, one command against many on the same tree, all four runs of a
# round in a drawn order: each build's ratio of the medians, with the lowest
# and highest ratio of a round (what a command costs over the fixed cost).
scale() {
  local label=$1 n=$2 reset_1=$3 reset_n=$4 dir=$5
  shift 6
  local -a t0=() t1=() t2=() t3=()
  local out i prog reset
  for _ in $(seq "$n"); do
    for i in $(shuf -i 0-3); do
      case $i in 0|1) reset=$reset_1 ;; *) reset=$reset_n ;; esac
      case $i in 0|2) prog=$before ;; *) prog=$after ;; esac
      $reset
      sync
      out=$(./bench_time -p "$dir" "$work/yes" -- "$prog" "$@" 2>/dev/null)
      eval "t$i+=(${out% *})"
    done
  done
  local m0 m1 m2 m3
  m0=$(printf '%s\n' "${t0[@]}" | median)
  m1=$(printf '%s\n' "${t1[@]}" | median)
  m2=$(printf '%s\n' "${t2[@]}" | median)
  m3=$(printf '%s\n' "${t3[@]}" | median)
  awk -v l="$label" -v a="$m0" -v b="$m1" -v c="$m2" -v d="$m3" -v n="$n" \
    -v s1="$(spread "${t0[*]}" "${t2[*]}")" -v s2="$(spread "${t1[*]}" "${t3[*]}")" \
    'BEGIN { printf "%-26s before %6.1f / %6.1f ms (%.2f, %s)  after %6.1f / %6.1f ms (%.2f, %s)  x%d\n",
             l, c / 1e6, a / 1e6, c / a, s1, d / 1e6, b / 1e6, d / b, s2, n }'
}

if part archive; then
  tree archive a10k --messages 10000
  r() { tree reset-archive a10k; }
  row "archive 10k new" "$rounds" r a10k -- "$work/floor" . 100000 20 --
  rm -rf a10k
  tree archive big --messages 1000 --existing 100000
  r() { tree reset-archive big; }
  row "1k new, 100k-file dir" "$rounds" r big -- "$work/floor_refuse" . 100000 20 --
  rm -rf big
  tree scan sc --records 1000000 --new 10000
  r() { tree reset-archive sc; }
  row "1M records, 10k new" "$rounds" r sc -- "$work/floor" . 1090000 20 --
  rm -rf sc
fi
if part commands; then
  tree command cmd --files 50000
  r() { tree reset-command cmd; }
  tree commands cmd --commands 1000 --op R
  row "1000 @R on 50k files" "$rounds" r cmd -- "$work/bench_cmd" ARCH/C01 C01.IDX command.txt -- command.txt
  if [ -n "$only" ]; then
    r
    tree commands cmd --commands 1 --op D
    row "1 @D on 50k files" $((rounds * 8)) r cmd -- "$work/bench_cmd" ARCH/C01 C01.IDX command.txt -- command.txt
    r
    tree commands cmd --commands 1000 --op X
    row "1000 mixed on 50k files" "$rounds" r cmd -- "$work/bench_cmd" ARCH/C01 C01.IDX command.txt -- command.txt
    r1() { tree reset-command cmd; tree commands cmd --commands 1 --op R; }
    r1000() { tree reset-command cmd; tree commands cmd --commands 1000 --op R; }
    scale "1000 @R against 1 @R" "$rounds" r1 r1000 cmd -- command.txt
  fi
  rm -rf cmd
fi
if part startup; then
  row "start-up, --version" $((rounds * 8)) none . -- "$work/hello" -- --version
fi
if [ "$big" = 1 ] && part archive; then
  tree archive a100k --messages 100000
  r() { tree reset-archive a100k; }
  row "archive 100k, refusals" "$rounds" r a100k -- "$work/floor_refuse" . 100000 20 --
  rm -rf a100k
fi
