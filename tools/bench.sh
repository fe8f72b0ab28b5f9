#!/usr/bin/env bash
# Benchmark of voxt against the plain C floor of its file work. Not a test:
# run it by hand (about ten minutes; --quick for a short pass).
#
# Table (voxt and its floor run paired: one of each per round, rounds
# interleaved, the median of each side counts; the scan and 1 @D rows, a few
# milliseconds each, take eight times the rounds):
#   archive 10k / 100k  new 2 KB messages over 20 NON categories, against
#                       floor.c (cc -O2), which copies, stamps, indexes and
#                       flushes once;
#   scan 1M             1,000,000 records below the checkpoint, against floor.c
#                       given the same file;
#   1 @D on 50k files   a command run, against tools/bench_cmd.c doing the
#                       same file work (stamp, delete, index rewrite, syncfs);
#   1000 @R on 50k      against 1 @R on the same directory.
# Growth (medians): archive runs of 1,000 messages into a directory already
# holding 0 to 100,000 files; command runs of 0, 1, 100 and 1,000 @R and @D
# on 10,000 and 50,000 files; voxt_uti on 250, 500 and 1,000 files. The fit
# is the exponent b of cost ~ n^b, the cost being the time over that of the
# series' smallest run: 1 is linear, 2 quadratic.
# Peak memory is ru_maxrss of each voxt run (as /usr/bin/time -f %M).
#
# Usage: tools/bench.sh [--runs N] [--quick] [--only table|growth|commands]
#                       [--voxt PATH] [--uti PATH] [--floor FILE.c] [--dir DIR]
#   --dir: where the trees go (default a new directory under /tmp); the file
#   system type is printed, since tmpfs and ext4 differ.
#   --only commands: the command rows of the table and the command series.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
quick=0
only=
voxt=
uti=
floor_src=$repo/../shared/bench/floor.c
base=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    --only) only=$2; shift 2 ;;
    --voxt) voxt=$2; shift 2 ;;
    --uti) uti=$2; shift 2 ;;
    --floor) floor_src=$2; shift 2 ;;
    --dir) base=$2; shift 2 ;;
    *) sed -n 2,25p "$0"; exit 2 ;;
  esac
done
[ -f "$floor_src" ] || { echo "bench: no floor source at $floor_src (--floor)" >&2; exit 1; }
if [ -z "$voxt" ] || [ -z "$uti" ]; then
  if [ ! -x "$repo/build-bench/voxt" ] || [ ! -x "$repo/build-bench/voxt_uti" ]; then
    echo "building optimised programs in build-bench/"
    cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DVOXT_TESTS=OFF >/dev/null
    cmake --build "$repo/build-bench" -j6 --target voxt voxt_uti >/dev/null
  fi
  voxt=${voxt:-$repo/build-bench/voxt}
  uti=${uti:-$repo/build-bench/voxt_uti}
fi
abs() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
voxt=$(abs "$voxt")
uti=$(abs "$uti")
python=$(python3 -c 'import sys; print(sys.executable)')
tree() { "$python" "$repo/tools/bench_tree.py" "$@"; }

if [ -z "$base" ]; then
  work=$(mktemp -d /tmp/voxt-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
else
  mkdir -p "$base"
  work=$(cd "$base" && pwd)
fi
cc -O2 -o "$work/floor" "$floor_src"
cc -O2 -o "$work/bench_cmd" "$repo/tools/bench_cmd.c"
cc -O2 -o "$work/bench_time" "$repo/tools/bench_time.c"
printf 'o\n' >"$work/yes"
echo "voxt: $voxt"
echo "trees in $work, file system $(stat -f -c %T "$work"), $(nproc) cores, $(date -u +%FT%TZ)"

# timed DIR CMD...: sets ns and kb (stdin: $work/yes). What the reset wrote
# is flushed first, so that a run's flush carries only its own writes.
timed() {
  local dir=$1 out
  shift
  sync
  out=$("$work/bench_time" "$dir" "$work/yes" -- "$@" 2>"$work/err") || {
    echo "bench: $* in $dir failed:" >&2; cat "$work/err" >&2; exit 1; }
  ns=${out% *}
  kb=${out#* }
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f ms", ns / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# pair LABEL GOAL RESET_A DIR_A CMD_A -- RESET_B DIR_B CMD_B: $runs rounds
# ($rounds when set: the rows of a few milliseconds take $short_runs, since
# the machine's noise is a large part of them),
# each A then B after its reset; B is voxt. Prints both medians, the ratio
# B/A, the lowest and highest ratio of a round, and B's peak memory.
summary=()
peak_max=0
pair() {
  local label=$1 goal=$2 reset_a=$3 dir_a=$4
  shift 4
  local cmd_a=() cmd_b=()
  while [ "$1" != -- ]; do cmd_a+=("$1"); shift; done
  shift
  local reset_b=$1 dir_b=$2
  shift 2
  cmd_b=("$@")
  local ta=() tb=() peak=0
  for _ in $(seq "${rounds:-$runs}"); do
    $reset_a
    timed "$dir_a" "${cmd_a[@]}"
    ta+=("$ns")
    $reset_b
    timed "$dir_b" "${cmd_b[@]}"
    tb+=("$ns")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  [ "$peak" -gt "$peak_max" ] && peak_max=$peak
  # The spread of the rounds' own ratios: how far the noise of the machine
  # reaches.
  local spread
  spread=$(for i in "${!ta[@]}"; do ratio "${tb[$i]}" "${ta[$i]}"; echo; done | sort -n |
    awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }')
  local line
  line=$(printf '%-28s %10s %10s  ratio %5s (rounds %s, goal %s)  peak %5d kB' "$label" \
    "$(ms "$ma")" "$(ms "$mb")" "$(ratio "$mb" "$ma")" "$spread" "$goal" "$peak")
  echo "$line"
  summary+=("$line")
}

# series LABEL RESET DIR N CMD...: the median time of CMD for one point of a
# growth series; appends "N NS KB" to $work/series.LABEL.
series() {
  local label=$1 reset=$2 dir=$3 n=$4
  shift 4
  local times=() peak=0
  for _ in $(seq "$runs"); do
    $reset
    timed "$dir" "$@"
    times+=("$ns")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  local m
  m=$(printf '%s\n' "${times[@]}" | median)
  [ "$peak" -gt "$peak_max" ] && peak_max=$peak
  echo "$n $m $peak" >>"$work/series.$label"
  printf '  %-26s n=%-7s %10s  peak %5d kB\n' "$label" "$n" "$(ms "$m")" "$peak"
}
# fit LABEL: the exponent of the cost between successive points.
fits=()
fit() {
  local line
  line=$("$python" - "$work/series.$1" "$1" <<'EOF'
import math, sys
pts = [tuple(float(x) for x in l.split()[:2]) for l in open(sys.argv[1])]
n0, t0 = pts[0]
out = []
for (n1, t1), (n2, t2) in zip(pts[1:], pts[2:]):
    c1, c2 = t1 - t0, t2 - t0
    if c1 > 0 and c2 > 0 and n2 > n1:
        out.append("%g->%g: b=%.2f" % (n1, n2, math.log(c2 / c1) / math.log((n2 - n0) / (n1 - n0))))
    else:
        out.append("%g->%g: within noise" % (n1, n2))
per = (pts[-1][1] - t0) / (pts[-1][0] - n0) / 1e3
print("%-18s %s; %.1f us per unit at the top" % (sys.argv[2], ", ".join(out), per))
EOF
)
  echo "  fit $line"
  fits+=("$line")
}

# The rows of a few milliseconds: eight times the rounds.
short_runs=$((runs * 8))
if [ "$quick" = 1 ]; then
  big=20000 records=200000 big_dir=20000 mid_dir=5000
else
  big=100000 records=1000000 big_dir=50000 mid_dir=10000
fi

case $only in
  ""|table|growth|commands) ;;
  *) sed -n 2,27p "$0"; exit 2 ;;
esac
part() {  # part table|growth archive|commands: whether this part runs
  case $only in
    "") return 0 ;;
    commands) [ "$2" = commands ] ;;
    *) [ "$only" = "$1" ] ;;
  esac
}

if part table archive || part table commands; then
  echo "== table (medians of $runs paired runs: floor, voxt)"
fi
if part table archive; then
  for m in 10000 $big; do
    t=$work/archive$m
    tree archive "$t" --messages "$m"
    r() { tree reset-archive "$t"; }
    pair "archive $m new" 1.2 r "$t" "$work/floor" . 100000 20 -- r "$t" "$voxt"
    rm -rf "$t"
  done
  t=$work/scan
  tree scan "$t" --records "$records"
  r() { tree reset-archive "$t"; }
  rounds=$short_runs pair "scan $records, none new" 1.1 r "$t" "$work/floor" . $((100000 + records)) 1 -- r "$t" "$voxt"
  rm -rf "$t"
fi
if part table commands; then
  t=$work/cmd$big_dir
  tree command "$t" --files "$big_dir"
  r() { tree reset-command "$t"; }
  tree commands "$t" --commands 1 --op D
  rounds=$short_runs pair "1 @D on $big_dir files" 1.5 r "$t" "$work/bench_cmd" ARCH/C01 C01.IDX command.txt \
    -- r "$t" "$voxt" command.txt
  r  # the last run's changes undone before the commands change
  tree commands "$t" --commands 1000 --op R
  pair "1000 @R on $big_dir, to C" - r "$t" "$work/bench_cmd" ARCH/C01 C01.IDX command.txt \
    -- r "$t" "$voxt" command.txt
  # The 1,000 renames against one: both through voxt, the same tree.
  r1() { tree reset-command "$t"; tree commands "$t" --commands 1 --op R; }
  r1000() { tree reset-command "$t"; tree commands "$t" --commands 1000 --op R; }
  pair "1000 @R against 1 @R" 5 r1 "$t" "$voxt" command.txt -- r1000 "$t" "$voxt" command.txt
fi

if part growth archive || part growth commands; then
  echo "== growth (medians of $runs runs)"
  rm -f "$work"/series.*
fi
if part growth archive; then
  if [ "$quick" = 1 ]; then sizes="0 1000 5000 20000"; else sizes="0 1000 10000 50000 100000"; fi
  for e in $sizes; do
    t=$work/grow$e
    tree archive "$t" --messages 1000 --existing "$e"
    r() { tree reset-archive "$t"; }
    series archive-into-dir r "$t" "$e" "$voxt"
    rm -rf "$t"
  done
  fit archive-into-dir
fi
if part growth commands; then
  for f in $mid_dir $big_dir; do
    t=$work/cmd$f
    [ -d "$t" ] || tree command "$t" --files "$f"
    r() { tree reset-command "$t"; }
    for op in R D; do
      for k in 0 1 100 1000; do
        r
        tree commands "$t" --commands "$k" --op "$op"
        series "$op-on-$f" r "$t" "$k" "$voxt" command.txt
      done
      fit "$op-on-$f"
    done
    rm -rf "$t"
  done
fi
if part growth archive; then
  for n in 1 250 500 1000; do
    t=$work/UTI
    r() { tree uti "$t" --files "$n"; }
    series uti r "$work" "$n" "$uti" UTI/ C01
  done
  fit uti
fi

echo "== summary ($(stat -f -c %T "$work"))"
printf '%-28s %10s %10s\n' work floor voxt
for line in "${summary[@]}"; do echo "$line"; done
for line in "${fits[@]}"; do echo "fit $line"; done
echo "peak memory of any voxt run: $peak_max kB (goal under 8192 kB)"
