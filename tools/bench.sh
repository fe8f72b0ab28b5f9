#!/usr/bin/env bash
# Benchmark of voxt against the plain C floor of its file work, as a host
# sees it: the console goes into a pipe that is read to the end. Not a test:
# run it by hand (about a quarter of an hour; --quick for a short pass).
#
# Table (the reference and voxt run paired: one of each per round, rounds
# interleaved, the median of each side counts; the rows of a few
# milliseconds take eight times the rounds). Each row shows the figure the
# work was filed with ("today") and its goal:
#   archive 10k new          2 KB messages over 20 NON categories, against
#                            floor.c (cc -O2), which copies, stamps, indexes
#                            and flushes once; console into a pipe, and into
#                            /dev/null, the four runs of a round in a drawn
#                            order; then what the pipe costs each program;
#   ... against cp -r + sync the mail files copied by cp -r, then sync -f of
#                            their file system: the disk's limit for the work
#                            (floor.c against it too, for scale);
#   archive 100k new         5,000 per directory: past 500 names each message
#                            is refused, against tools/floor_refuse.c, which
#                            makes the same refusals (opens the refused files,
#                            shows the lines the full report loses);
#   1M records, 10k new      the new ones scattered among old ones, floor.c;
#   1k new, 100k-file dir    ARCH/C01 already holds 100,000 files (its 50
#                            messages refused), against floor_refuse.c;
#   1000 mixed on 50k        @D @R @M @F, a quarter each, against
#                            tools/bench_cmd.c doing the same file work with
#                            one flush per directory;
#   1000 @R / 1 @D on 50k    against bench_cmd.c; 1000 @R against 1 @R;
#   start-up                 voxt --version against a static C hello (and
#                            the same hello linked to the shared libc, which
#                            voxt needs, against it);
#   scan 1M, none new        against floor.c given the same file.
# Peak memory is ru_maxrss (as /usr/bin/time -f %M): the highest of any voxt
# run against the highest of a floor's.
# Growth: each round visits every point of a series in a drawn order; the
# medians count. Archive runs of 100 messages into a directory already
# holding 500 to 100,000 files, five points (its 5 messages refused at every
# point, so that only the files listed grow; few messages, so that the
# flush of the others' archives, whose time varies most, stays small), each beside
# floor_refuse.c on the same tree: the kernel's own growth of a walk that
# looks at every file, and voxt's time over the floor's in the round; command
# runs of 1 to 1,000 @R and @D on 10,000 and 50,000 files; voxt_uti on 1 to
# 1,000 files (its most). The fit (tools/bench_fit.py) is cost = a + c n^b
# by least squares, the fixed cost a found with the rest: b is 1 when the
# growth is linear, 2 when quadratic; its spread over the odd and the even
# rounds and over the rounds drawn again (a bootstrap), and the cost per
# unit between successive points.
#
# Usage: tools/bench.sh [--runs N] [--quick] [--only table|growth|commands|startup]
#                       [--voxt PATH] [--uti PATH] [--floor FILE.c] [--dir DIR]
#   --dir: where the trees go (default a new directory under /tmp); the file
#   system type is printed, since tmpfs and ext4 differ. A run's flush waits
#   for other programs' writes to the same file system too: on a shared
#   machine they are in the figures, and the spreads show how far.
#   --only commands: the command rows of the table and the command series;
#   --only startup: the two start-up rows.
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
    *) sed -n 2,56p "$0"; exit 2 ;;
  esac
done
[ -f "$floor_src" ] || { echo "bench: no floor source at $floor_src (--floor)" >&2; exit 1; }
if [ -z "$voxt" ] || [ -z "$uti" ]; then
  # Built each time (a no-op when up to date): a build left from an older
  # tree would be measured in its place.
  echo "building optimised programs in build-bench/"
  cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DVOXT_TESTS=OFF >/dev/null
  cmake --build "$repo/build-bench" -j6 --target voxt voxt_uti >/dev/null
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
cc -O2 -o "$work/floor_refuse" "$repo/tools/floor_refuse.c"
cc -O2 -o "$work/bench_cmd" "$repo/tools/bench_cmd.c"
cc -O2 -o "$work/bench_time" "$repo/tools/bench_time.c"
# The start-up reference: the least a program can cost.
printf '#include <unistd.h>\nint main(void) { return write(1, "hello\\n", 6) != 6; }\n' >"$work/hello.c"
cc -O2 -static -o "$work/hello" "$work/hello.c"
cc -O2 -o "$work/hello_dynamic" "$work/hello.c"  # what loading libc alone costs
# The disk's limit of an archive run: the mail files copied, then flushed.
printf '#!/bin/sh\ncp -r MAIL ARCH/COPY && exec sync -f ARCH/COPY\n' >"$work/copy"
chmod +x "$work/copy"
printf 'o\n' >"$work/yes"
echo "voxt: $voxt"
echo "trees in $work, file system $(stat -f -c %T "$work"), $(nproc) cores, $(date -u +%FT%TZ)"

# timed DIR CMD...: sets ns and kb (stdin: $work/yes; the console into a pipe
# read to the end, or into /dev/null when $console is null). What the reset
# wrote is flushed first, so that a run's flush carries only its own writes.
timed() {
  local dir=$1 out pipe=-p
  shift
  [ "${console:-}" = null ] && pipe=
  sync
  out=$("$work/bench_time" $pipe "$dir" "$work/yes" -- "$@" 2>"$work/err") || {
    echo "bench: $* in $dir failed:" >&2; cat "$work/err" >&2; exit 1; }
  ns=${out% *}
  kb=${out#* }
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f ms", ns / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# pair LABEL TODAY GOAL RESET_A DIR_A CMD_A -- RESET_B DIR_B CMD_B: $runs
# rounds ($rounds when set: the rows of a few milliseconds take $short_runs,
# since the machine's noise is a large part of them), each A and B after
# its reset, in an order drawn for the round; B is voxt. Prints both medians, the ratio B/A, the lowest and
# highest ratio of a round, the figure filed as today's, the goal, and the
# peak memory of both ($peaks: which sides count, a for a floor's, b for
# voxt's; both by default).
summary=()
peak_max=0
floor_peak_max=0
# paired_rounds RESET_A DIR_A RESET_B DIR_B: the rounds of the caller's
# cmd_a and cmd_b, each after its reset; the times go into the caller's ta
# and tb, the peaks into peak_a and peak_b.
paired_rounds() {
  local reset_a=$1 dir_a=$2 reset_b=$3 dir_b=$4 side
  for _ in $(seq "${rounds:-$runs}"); do
    # Which side goes first is drawn each round: the second of two runs is
    # faster or slower by some per cent, which a fixed order would hand to
    # one side every time.
    for side in $( ((RANDOM % 2)) && echo b a || echo a b); do
      if [ "$side" = a ]; then
        $reset_a
        timed "$dir_a" "${cmd_a[@]}"
        ta+=("$ns")
        if [ "$kb" -gt "$peak_a" ]; then peak_a=$kb; fi
      else
        $reset_b
        timed "$dir_b" "${cmd_b[@]}"
        tb+=("$ns")
        if [ "$kb" -gt "$peak_b" ]; then peak_b=$kb; fi
      fi
    done
  done
}
# row_line LABEL TODAY GOAL: the row of the caller's ta (reference) and tb
# (voxt) times and peaks, onto the summary.
row_line() {
  local label=$1 today=$2 goal=$3 ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  case ${peaks:-ab} in *b*) [ "$peak_b" -gt "$peak_max" ] && peak_max=$peak_b ;; esac
  case ${peaks:-ab} in *a*) [ "$peak_a" -gt "$floor_peak_max" ] && floor_peak_max=$peak_a ;; esac
  # The spread of the rounds' own ratios: how far the noise of the machine
  # reaches.
  local spread
  spread=$(for i in "${!ta[@]}"; do ratio "${tb[$i]}" "${ta[$i]}"; echo; done | sort -n |
    awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }')
  local line
  line=$(printf '%-30s %10s %10s %5s (%s x%d)  today %-5s goal %-5s peak %5d/%5d kB' "$label" \
    "$(ms "$ma")" "$(ms "$mb")" "$(ratio "$mb" "$ma")" "$spread" "${#ta[@]}" "$today" \
    "$goal" "$peak_a" "$peak_b")
  echo "$line"
  summary+=("$line")
}
pair() {
  local label=$1 today=$2 goal=$3 reset_a=$4 dir_a=$5
  shift 5
  local cmd_a=() cmd_b=()
  while [ "$1" != -- ]; do cmd_a+=("$1"); shift; done
  shift
  local reset_b=$1 dir_b=$2
  shift 2
  cmd_b=("$@")
  local ta=() tb=() peak_b=0 peak_a=0
  paired_rounds "$reset_a" "$dir_a" "$reset_b" "$dir_b"
  row_line "$label" "$today" "$goal"
}
# console_rows LABEL RESET DIR CMD_A... -- CMD_B...: the row of CMD_A (the
# floor) against CMD_B (voxt) with the console into a pipe read to the end
# and the same into /dev/null, from the same rounds: each round runs the four
# in an order drawn for it, so that the load of the moment falls on both rows
# alike, and two rows more of what a pipe costs each program over /dev/null
# (its two runs of a round against each other).
console_rows() {
  local label=$1 reset=$2 dir=$3
  shift 3
  local cmd_a=()
  while [ "$1" != -- ]; do cmd_a+=("$1"); shift; done
  shift
  local cmd_b=("$@") fp=() fn=() vp=() vn=() peak_fp=0 peak_fn=0 peak_vp=0 peak_vn=0 run
  for _ in $(seq "$runs"); do
    for run in $(printf '%s\n' fp fn vp vn | shuf); do
      $reset
      case $run in
        fp) timed "$dir" "${cmd_a[@]}"; fp+=("$ns"); [ "$kb" -gt "$peak_fp" ] && peak_fp=$kb ;;
        fn) console=null timed "$dir" "${cmd_a[@]}"; fn+=("$ns"); [ "$kb" -gt "$peak_fn" ] && peak_fn=$kb ;;
        vp) timed "$dir" "${cmd_b[@]}"; vp+=("$ns"); [ "$kb" -gt "$peak_vp" ] && peak_vp=$kb ;;
        vn) console=null timed "$dir" "${cmd_b[@]}"; vn+=("$ns"); [ "$kb" -gt "$peak_vn" ] && peak_vn=$kb ;;
      esac
    done
  done
  local ta tb peak_a peak_b
  ta=("${fp[@]}") tb=("${vp[@]}") peak_a=$peak_fp peak_b=$peak_vp
  row_line "$label, pipe" 1.53 1.1
  ta=("${fn[@]}") tb=("${vn[@]}") peak_a=$peak_fn peak_b=$peak_vn
  row_line "$label, /dev/null" 1.26 1.1
  ta=("${vn[@]}") tb=("${vp[@]}") peak_a=$peak_vn peak_b=$peak_vp
  peaks=- row_line "  voxt: pipe over /dev/null" - -
  ta=("${fn[@]}") tb=("${fp[@]}") peak_a=$peak_fn peak_b=$peak_fp
  peaks=- row_line "  floor: pipe over /dev/null" - -
}

# Growth series. A point's runs go into $work/runs.LABEL, one line "N NS"
# each; the rounds are interleaved: each visits every point of the series
# in an order drawn for it, so that a change of the machine's load falls on
# all points alike instead of on those measured at that moment.
note() { echo "$2 $3" >>"$work/runs.$1"; }
# grow ROUNDS VISIT POINT...: ROUNDS rounds of VISIT POINT for every point.
grow() {
  local rounds=$1 visit=$2 point
  shift 2
  for _ in $(seq "$rounds"); do
    for point in $(printf '%s\n' "$@" | shuf); do $visit "$point"; done
  done
}
peak() { if [ "$kb" -gt "$peak_max" ]; then peak_max=$kb; fi; }
# fit LABEL...: each series' points (medians, lowest and highest run) and
# its fit (tools/bench_fit.py), onto the summary.
fits=()
fit() {
  local label line
  for label; do
    awk -v label="$label" '{ t[$1] = t[$1] " " $2 } END { for (n in t) print n, t[n] }' \
      "$work/runs.$label" | sort -n | while read -r n times; do
      printf '%s\n' $times | sort -n |
        awk -v label="$label" -v n="$n" '{ v[NR] = $1 }
          END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                printf "  %-22s n=%-7s %9.1f ms (%.1f-%.1f x%d)\n", label, n, m / 1e6, v[1] / 1e6, v[NR] / 1e6, NR }'
    done
    line=$("$python" "$repo/tools/bench_fit.py" "$label" "$work/runs.$label")
    echo "  fit $line"
    fits+=("$line")
  done
}

# The rows of a few milliseconds: eight times the rounds.
short_runs=$((runs * 8))
# The growth points: three times the rounds of a row (a fit of a few points
# needs their medians closer than a ratio does); voxt_uti's runs of some
# milliseconds take as many as the short rows.
grow_runs=$((runs * 3))
uti_runs=$short_runs
if [ "$quick" = 1 ]; then
  big=20000 records=200000 big_dir=20000 mid_dir=5000
else
  big=100000 records=1000000 big_dir=50000 mid_dir=10000
fi

case $only in
  ""|table|growth|commands|startup) ;;
  *) sed -n 2,56p "$0"; exit 2 ;;
esac
part() {  # part table|growth archive|commands|startup: whether this part runs
  case $only in
    "") return 0 ;;
    commands) [ "$2" = commands ] ;;
    startup) [ "$2" = startup ] ;;
    *) [ "$only" = "$1" ] ;;
  esac
}

if part table archive || part table commands || part table startup; then
  echo "== table (medians of $runs paired runs: reference, voxt, ratio (lowest-highest of a round x rounds))"
fi
if part table archive; then
  t=$work/archive10000
  tree archive "$t" --messages 10000
  r() { tree reset-archive "$t"; }
  console_rows "archive 10k new" r "$t" "$work/floor" . 100000 20 -- "$voxt"
  peaks=b pair "archive 10k, cp -r + sync" 2.09 1.3 r "$t" "$work/copy" -- r "$t" "$voxt"
  peaks=- pair "floor.c, cp -r + sync" 1.32 - r "$t" "$work/copy" -- r "$t" "$work/floor" . 100000 20
  rm -rf "$t"
  t=$work/archive$big
  tree archive "$t" --messages "$big"
  r() { tree reset-archive "$t"; }
  pair "archive $big new, refusals" 1.80 1.2 r "$t" "$work/floor_refuse" . 100000 20 -- r "$t" "$voxt"
  rm -rf "$t"
  t=$work/scattered
  tree scan "$t" --records "$records" --new $((records / 100))
  r() { tree reset-archive "$t"; }
  pair "$records records, 1% new" 1.41 1.1 r "$t" "$work/floor" . $((100000 + records - records / 100)) 20 \
    -- r "$t" "$voxt"
  rm -rf "$t"
  t=$work/bigdir
  tree archive "$t" --messages 1000 --existing "$big"
  r() { tree reset-archive "$t"; }
  pair "1k new, $big-file dir" 2.15 1.3 r "$t" "$work/floor_refuse" . 100000 20 -- r "$t" "$voxt"
  rm -rf "$t"
fi
if part table startup; then
  none() { :; }
  peaks=b rounds=$short_runs pair "start-up, --version" 1.31 1.1 none "$work" "$work/hello" -- none "$work" "$voxt" --version
  peaks=- rounds=$short_runs pair "start-up, C hello, shared libc" - - none "$work" "$work/hello" -- none "$work" "$work/hello_dynamic"
fi
if part table archive; then
  t=$work/scan
  tree scan "$t" --records "$records"
  r() { tree reset-archive "$t"; }
  rounds=$short_runs pair "scan $records, none new" 1.07 1.1 r "$t" "$work/floor" . $((100000 + records)) 1 -- r "$t" "$voxt"
  rm -rf "$t"
fi
if part table commands; then
  t=$work/cmd$big_dir
  tree command "$t" --files "$big_dir"
  r() { tree reset-command "$t"; }
  tree commands "$t" --commands 1000 --op X
  pair "1000 mixed on $big_dir files" - 1.5 r "$t" "$work/bench_cmd" ARCH/C01 C01.IDX command.txt \
    -- r "$t" "$voxt" command.txt
  r  # the last run's changes undone before the commands change
  tree commands "$t" --commands 1000 --op R
  pair "1000 @R on $big_dir files" 1.91 1.3 r "$t" "$work/bench_cmd" ARCH/C01 C01.IDX command.txt \
    -- r "$t" "$voxt" command.txt
  r
  tree commands "$t" --commands 1 --op D
  rounds=$short_runs pair "1 @D on $big_dir files" - 1.5 r "$t" "$work/bench_cmd" ARCH/C01 C01.IDX command.txt \
    -- r "$t" "$voxt" command.txt
  # The 1,000 renames against one: both through voxt, the same tree.
  r1() { tree reset-command "$t"; tree commands "$t" --commands 1 --op R; }
  r1000() { tree reset-command "$t"; tree commands "$t" --commands 1000 --op R; }
  peaks=b pair "1000 @R against 1 @R" - 5 r1 "$t" "$voxt" command.txt -- r1000 "$t" "$voxt" command.txt
fi

if part growth archive || part growth commands; then
  echo "== growth (medians of $grow_runs rounds, $uti_runs for voxt_uti; each round visits every point)"
  rm -f "$work"/runs.*
  "$python" "$repo/tools/bench_fit.py" --check
fi
if part growth archive; then
  # Points evenly spaced: the fit finds the fixed cost of a run from them
  # with the growth, and a bend in the growth between them.
  if [ "$quick" = 1 ]; then sizes="500 5000 10000 15000 20000"; else sizes="500 25000 50000 75000 100000"; fi
  for e in $sizes; do tree archive "$work/grow$e" --messages 100 --existing "$e"; done
  # Each point: floor_refuse.c and voxt on the same tree in a drawn order,
  # and voxt's time over the floor's of the round: what voxt adds to the
  # kernel's own growth of a walk that looks at every file.
  visit_dir() {
    local t=$work/grow$1 side fa fb
    for side in $( ((RANDOM % 2)) && echo b a || echo a b); do
      tree reset-archive "$t"
      if [ "$side" = a ]; then
        timed "$t" "$work/floor_refuse" . 100000 20
        note floor-into-dir "$1" "$ns"
        fa=$ns
      else
        timed "$t" "$voxt"
        note archive-into-dir "$1" "$ns"
        peak
        fb=$ns
      fi
    done
    note voxt-over-floor "$1" $((fb - fa))
  }
  # shellcheck disable=SC2086
  grow "$grow_runs" visit_dir $sizes
  for e in $sizes; do rm -rf "$work/grow$e"; done
  fit floor-into-dir archive-into-dir voxt-over-floor
fi
if part growth commands; then
  # From one command up: a run of none does no work of a command at all (no
  # record, no flush), a step the fit would read as growth.
  counts="1 250 500 750 1000"
  points=()
  for f in $mid_dir $big_dir; do
    tree command "$work/cmd$f" --files "$f"
    for op in R D; do for k in $counts; do points+=("$f:$op:$k"); done; done
  done
  visit_cmd() {
    local f=${1%%:*} k=${1##*:} op
    op=${1#*:}
    op=${op%:*}
    tree reset-command "$work/cmd$f"
    tree commands "$work/cmd$f" --commands "$k" --op "$op"
    timed "$work/cmd$f" "$voxt" command.txt
    note "$op-on-$f" "$k" "$ns"
    peak
  }
  grow "$grow_runs" visit_cmd "${points[@]}"
  for f in $mid_dir $big_dir; do rm -rf "$work/cmd$f"; done
  fit "R-on-$mid_dir" "D-on-$mid_dir" "R-on-$big_dir" "D-on-$big_dir"
fi
if part growth archive; then
  visit_uti() {
    tree uti "$work/UTI" --files "$1"
    timed "$work" "$uti" UTI/ C01
    note uti "$1" "$ns"
    peak
  }
  grow "$uti_runs" visit_uti 1 250 500 750 1000
  fit uti
fi

echo "== summary ($(stat -f -c %T "$work"))"
printf '%-30s %10s %10s\n' work reference voxt
for line in "${summary[@]}"; do echo "$line"; done
for line in "${fits[@]}"; do echo "fit $line"; done
if [ "$floor_peak_max" -gt 0 ]; then
  echo "peak memory of any voxt run: $peak_max kB, of a floor's: $floor_peak_max kB," \
    "ratio $(ratio "$peak_max" "$floor_peak_max") (today 3.96 MB against 1.6-2.4 MB, goal 1.5)"
else
  echo "peak memory of any voxt run: $peak_max kB"
fi
