#!/usr/bin/env bash
# Benchmark of the archive run against baselines doing the same file work
# without the logic. Not a test: run it by hand.
#   (a) scan: a DIRMES.SYS of 1,000,000 records, all below the checkpoint;
#       baseline: a buffered read of the same file, 194 bytes at a time.
#   (b) archive: 10,000 new 2 KB messages over 20 NON categories;
#       baseline: a copy of the same message files into 20 directories,
#       stamps kept (Python's shutil.copy2, run by the interpreter itself, not
#       through a launcher script). Shown beside it: the same file work in C,
#       each file written under a temporary name and renamed, as the server
#       does it.
# Each side runs three times; the best time counts. Peak memory is the
# "Maximum resident set size" of /usr/bin/time.
# Usage: tools/bench.sh [--records N] [--messages N] [--runs N] [--voxt PATH]
# Goals: (a) <= 1.5x, (b) <= 1.5x, peak memory < 8 MB.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
records=1000000
messages=10000
runs=3
voxt=
while [ $# -gt 0 ]; do
  case $1 in
    --records) records=$2; shift 2 ;;
    --messages) messages=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --voxt) voxt=$2; shift 2 ;;
    *) sed -n 2,13p "$0"; exit 2 ;;
  esac
done
if [ -z "$voxt" ]; then
  voxt=$repo/build-bench/voxt
  if [ ! -x "$voxt" ]; then
    echo "building an optimised voxt in build-bench/"
    cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DVOXT_TESTS=OFF >/dev/null
    cmake --build "$repo/build-bench" -j"$(nproc)" --target voxt >/dev/null
  fi
fi
voxt=$(cd "$(dirname "$voxt")" && pwd)/$(basename "$voxt")
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (package time)" >&2; exit 1; }
# The interpreter itself: a launcher (pyenv's shim is a shell script) would
# add its own start-up to the timed baseline.
python=$(python3 -c 'import sys; print(sys.executable)')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME CMD...: runs CMD in the current directory; sets last_ns, last_kb.
measure() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>"$work/err" || {
    echo "bench: $* failed:" >&2; cat "$work/err" >&2; exit 1; }
  t1=$(date +%s%N)
  last_ns=$((t1 - t0))
  last_kb=$(tail -n 1 "$work/mem")
}
# best PREPARE CMD...: the best of $runs runs, PREPARE run before each.
best() {
  local prepare=$1
  shift
  best_ns=
  best_kb=0
  for _ in $(seq "$runs"); do
    $prepare
    measure "$@"
    if [ -z "$best_ns" ] || [ "$last_ns" -lt "$best_ns" ]; then best_ns=$last_ns; fi
    if [ "$last_kb" -gt "$best_kb" ]; then best_kb=$last_kb; fi
  done
}
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f s", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The baseline reader of (a): fread of 194-byte records.
cat >"$work/readrec.c" <<'EOF'
#include <stdio.h>
int main(int argc, char** argv) {
  FILE* f = fopen(argc > 1 ? argv[1] : "DIRMES.SYS", "rb");
  char rec[194];
  unsigned long n = 0, sum = 0;
  if (!f) return 1;
  while (fread(rec, sizeof rec, 1, f) == 1) { n++; sum += (unsigned char)rec[1]; }
  fclose(f);
  printf("%lu %lu\n", n, sum);
  return 0;
}
EOF
cc -O2 -o "$work/readrec" "$work/readrec.c"

# The file work of (b) in C: each message file read, written under a
# temporary name into its category's directory, stamped, renamed.
cat >"$work/copyrec.c" <<'EOF'
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
int main(int argc, char** argv) {
  const char* src = argv[1];
  const char* dest = argv[2];
  const int categories = argc > 3 ? atoi(argv[3]) : 20;
  char path[4096], temp[4096], final[4096];
  static char buf[1 << 16];
  unsigned char rec[194];
  snprintf(path, sizeof path, "%s/DIRMES.SYS", src);
  FILE* f = fopen(path, "rb");
  if (!f || fread(rec, sizeof rec, 1, f) != 1) return 1;
  mkdir(dest, 0777);
  for (int c = 1; c <= categories; c++) {
    snprintf(path, sizeof path, "%s/CAT%02d", dest, c);
    mkdir(path, 0777);
  }
  long i = 0;
  while (fread(rec, sizeof rec, 1, f) == 1) {
    const int n = rec[2] | rec[3] << 8 | rec[4] << 16 | rec[5] << 24;
    const int c = (int)(i % categories) + 1;
    snprintf(path, sizeof path, "%s/mail/MAIL%d/M_%d.MES", src, n % 10, n);
    snprintf(temp, sizeof temp, "%s/CAT%02d/.~copy%ld", dest, c, i);
    snprintf(final, sizeof final, "%s/CAT%02d/0%d", dest, c, n);
    const int in = open(path, O_RDONLY);
    const int out = open(temp, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) return 1;
    ssize_t got;
    while ((got = read(in, buf, sizeof buf)) > 0)
      if (write(out, buf, (size_t)got) != got) return 1;
    struct stat st;
    if (fstat(in, &st) != 0) return 1;
    const struct timespec times[2] = {st.st_mtim, st.st_mtim};
    if (futimens(out, times) != 0) return 1;
    close(in);
    if (close(out) != 0 || rename(temp, final) != 0) return 1;
    i++;
  }
  fclose(f);
  printf("%ld\n", i);
  return 0;
}
EOF
cc -O2 -o "$work/copyrec" "$work/copyrec.c"

echo "== (a) scan of $records records below the checkpoint"
"$python" "$repo/tools/bench_tree.py" scan "$work/a" --records "$records"
cd "$work/a"
cp VOXT.SRV VOXT.SRV.orig
restore_a() { cp VOXT.SRV.orig VOXT.SRV; }
best restore_a "$work/readrec" DIRMES.SYS
base_a=$best_ns
best restore_a "$voxt"
voxt_a=$best_ns
mem_a=$best_kb
cmp -s VOXT.SRV VOXT.SRV.orig || { echo "bench: (a) checkpoint changed" >&2; exit 1; }
echo "baseline $(secs "$base_a"), voxt $(secs "$voxt_a"): ratio $(ratio "$voxt_a" "$base_a"), peak $mem_a kB"
cd "$work"
rm -rf "$work/a"

echo "== (b) archive of $messages messages over 20 categories"
"$python" "$repo/tools/bench_tree.py" archive "$work/b" --messages "$messages"
cd "$work/b"
cp VOXT.SRV VOXT.SRV.orig
restore_b() { rm -rf ARCH import.txt; mkdir ARCH; cp VOXT.SRV.orig VOXT.SRV; }
copy_b() { rm -rf "$work/copy"; }
best copy_b "$python" "$repo/tools/bench_tree.py" baseline-copy "$work/b" "$work/copy"
base_b=$best_ns
best copy_b "$work/copyrec" "$work/b" "$work/copy"
base_c=$best_ns
rm -rf "$work/copy"
best restore_b "$voxt"
voxt_b=$best_ns
mem_b=$best_kb
archived=$(find ARCH -type f ! -name '*.IDX' | wc -l)
[ "$archived" = "$messages" ] || echo "bench: warning: $archived of $messages messages archived" >&2
echo "baseline $(secs "$base_b"), voxt $(secs "$voxt_b"): ratio $(ratio "$voxt_b" "$base_b"), peak $mem_b kB"
echo "C copy with rename $(secs "$base_c"): ratio $(ratio "$voxt_b" "$base_c")"

echo "== summary"
printf '(a) scan     ratio %s (goal 1.5), peak %s kB\n' "$(ratio "$voxt_a" "$base_a")" "$mem_a"
printf '(b) archive  ratio %s (goal 1.5), peak %s kB; %s to the C copy\n' \
  "$(ratio "$voxt_b" "$base_b")" "$mem_b" "$(ratio "$voxt_b" "$base_c")"
printf 'peak memory goal: under 8192 kB\n'
