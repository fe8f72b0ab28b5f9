#!/usr/bin/env bash
# Builds the programs when needed, writes the demo host (examples/demo/host.txt)
# into a scratch directory, runs the archive run there and shows what it made.
# Usage: tools/demo.sh [--command] [directory]
#   --command  afterwards runs the command message examples/demo/command.txt
#              and shows what changed.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
with_command=0
dir=
for arg in "$@"; do
  case $arg in
    --command) with_command=1 ;;
    -h|--help) sed -n 2,6p "$0"; exit 0 ;;
    *) dir=$arg ;;
  esac
done

voxt=$repo/build/voxt
if [ ! -x "$voxt" ]; then
  # The programs alone: no GoogleTest needed (tools/test.sh turns the tests on).
  echo "== building the programs"
  cmake -S "$repo" -B "$repo/build" -DVOXT_TESTS=OFF >/dev/null &&
    cmake --build "$repo/build" -j"$(nproc)" || exit 1
fi

if [ -z "$dir" ]; then
  dir=$(mktemp -d)
elif [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
  echo "demo: $dir is not empty" >&2
  exit 2
fi
python3 "$repo/tools/hosttree.py" "$repo/examples/demo/host.txt" "$dir" || exit 1
cd "$dir" || exit 1

show() {  # title, then the command's output
  printf '\n== %s\n' "$1"
  shift
  "$@"
}
# Console lines end in CR so that the next one overwrites them: show each one.
console() {
  if command -v iconv >/dev/null 2>&1; then tr '\r' '\n' | iconv -f CP437 -t UTF-8; else tr '\r' '\n'; fi
}

echo "== host tree in $dir"
show "VOXT585.PAR" cat VOXT585.PAR
show "checkpoint before the run" od -An -tu4 VOXT.SRV
show "archive run: $voxt" true
"$voxt" </dev/null > console.out
rc=$?
console < console.out
echo "== exit code $rc"

for d in ARCH/*/; do
  show "$d" ls -l --time-style=+'%Y-%m-%d %H:%M:%S' "$d"
done
idx=ARCH/MATH/MATH.IDX
[ -f "$idx" ] && show "$idx (cat -A: ^M\$ is the CR LF line end)" cat -A "$idx"
[ -f ARCH/MATH/PRIMES.TXT ] && show "ARCH/MATH/PRIMES.TXT, an archive file" cat -A ARCH/MATH/PRIMES.TXT
[ -f import.txt ] && show "import file import.txt" cat import.txt
show "new checkpoint" od -An -tu4 VOXT.SRV

if [ "$with_command" = 1 ]; then
  cp "$repo/examples/demo/command.txt" command.txt
  ls -l --time-style=+'%Y-%m-%d %H:%M:%S' ARCH/MATH/ > math.before
  [ -f import.txt ] && cp import.txt import.before || : > import.before
  show "command message command.txt" cat command.txt
  show "command run: $voxt command.txt" true
  "$voxt" command.txt </dev/null > command.out
  rc=$?
  console < command.out
  echo "== exit code $rc"
  ls -l --time-style=+'%Y-%m-%d %H:%M:%S' ARCH/MATH/ > math.after
  show "ARCH/MATH/ before and after" diff math.before math.after
  [ -n "$idx" ] && show "$idx after the commands" cat "$idx"
  show "appended to import.txt" diff import.before import.txt
fi
echo
echo "== the demo host stays in $dir"
