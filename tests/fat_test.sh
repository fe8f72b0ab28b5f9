#!/usr/bin/env bash
# An archive run on a real FAT volume (mounted through FUSE with fusefat), where
# the directory keeps its entries in slot order: archive files carry the time
# 00:00:00, the purge deletes by age in slot order, and the rebuilt index is the
# first entry of its directory.
# Usage: fat_test.sh PATH/TO/voxt. Exit 77 (skipped) when FUSE is not usable.
# FAT_TEST_WRAP="strace -f -o FILE" runs the server under a wrapper.
set -uo pipefail
voxt=${1:?usage: fat_test.sh PATH/TO/voxt}
voxt=$(cd "$(dirname "$voxt")" && pwd)/$(basename "$voxt")
repo=$(cd "$(dirname "$0")/.." && pwd)

skip() { echo "fat_test: skipped: $*"; exit 77; }
[ -c /dev/fuse ] || skip "no /dev/fuse"
[ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "/dev/fuse is not accessible"
for tool in fusefat mkfs.fat fusermount python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ -f "$repo/data/VOXT585.MSG" ] || skip "no data/VOXT585.MSG"

work=$(mktemp -d)
mnt=$work/mnt
mounted=0
cleanup() {
  cd /
  if [ "$mounted" = 1 ]; then fusermount -u "$mnt" 2>/dev/null || fusermount -uz "$mnt" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkfs.fat -C "$work/img" 4096 >/dev/null 2>&1 || skip "mkfs.fat cannot make an image"
mkdir "$mnt"
fusefat -o rw+ "$work/img" "$mnt" >/dev/null 2>&1 || skip "fusefat cannot mount (no FUSE permission?)"
mounted=1
for _ in 1 2 3 4 5 6 7 8 9 10; do
  mountpoint -q "$mnt" 2>/dev/null && break
  sleep 0.2
done
mountpoint -q "$mnt" 2>/dev/null || skip "the FUSE mount did not come up"

fails=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; fails=$((fails + 1)); fi
}

host=$mnt/HOST
long=$(for i in 01 02 03 04 05 06 07 08 09 10 11 12; do
  echo "Line $i of a text long enough to pass the minimum archive size, on FAT."
done)
# The directory's slots, in creation order: a file put there by hand, two
# expired server files, a recent server file, the old index.
python3 "$repo/tools/hosttree.py" /dev/stdin "$host" <<EOF || { echo "FAIL - host tree"; exit 1; }
init dirmes=./ mail=./MAIL/ import=IMPORT.TXT
category MATH * ARCH/MATH/ * NON 6 ZQ0XW
checkpoint 1200
file ARCH/MATH/FIRST.TXT date=1995-01-15 time=12:00:00
Put here by hand: never purged.
end
file ARCH/MATH/OLD1.TXT date=1995-01-15 time=00:00:00
Expired one.
end
file ARCH/MATH/OLD2.TXT date=1995-02-01 time=00:00:00
Expired two.
end
file ARCH/MATH/KEEP.TXT date=today-10 time=00:00:00
Recent, kept.
end
file ARCH/MATH/MATH.IDX date=1995-01-15 time=12:00:00
Old index.
end
message 1200 to=MATH from=F6ABC origin=F6ABC title=Primes.txt list of primes
R:951230/1200Z @:F6ABC.FRPA
$long
end
message 1201 to=MATH from=F6ABC origin=F6ABC title=Euler.txt and friends
$long
end
EOF
cd "$host" || exit 1
dir=ARCH/MATH
entries() { ls -f "$dir" | grep -v '^\.\.\?$'; }
echo "slots before: $(entries | tr '\n' ' ')"

${FAT_TEST_WRAP:-} "$voxt" </dev/null >console.out 2>console.err
rc=$?
# Look at what the volume holds, not at what the driver caches.
cd /
fusermount -u "$mnt" && mounted=0 && fusefat -o rw+ "$work/img" "$mnt" >/dev/null 2>&1 && mounted=1
cd "$host" || exit 1
echo "slots after:  $(entries | tr '\n' ' ')"
check "exit code 0 (got $rc)" test "$rc" = 0

stamp() { date -r "$1" +%H:%M:%S; }
check "PRIMES.TXT written" test -f "$dir/PRIMES.TXT"
check "EULER.TXT written" test -f "$dir/EULER.TXT"
for f in PRIMES.TXT EULER.TXT; do
  [ -f "$dir/$f" ] && check "$f stamped 00:00:00, today" \
    test "$(stamp "$dir/$f") $(date -r "$dir/$f" +%F)" = "00:00:00 $(date +%F)"
done
check "expired OLD1.TXT purged" test ! -e "$dir/OLD1.TXT"
check "expired OLD2.TXT purged" test ! -e "$dir/OLD2.TXT"
check "recent KEEP.TXT kept, still 00:00:00" test "$(stamp "$dir/KEEP.TXT" 2>/dev/null)" = 00:00:00
# FIRST.TXT held the first slot: the rebuild moved it, and it keeps its date and time.
check "hand-made FIRST.TXT kept, still 1995-01-15 12:00:00" \
  test "$(date -r "$dir/FIRST.TXT" +%F 2>/dev/null) $(stamp "$dir/FIRST.TXT" 2>/dev/null)" = \
  "1995-01-15 12:00:00"
check "moved FIRST.TXT keeps its text" \
  test "$(tr -d '\r' <"$dir/FIRST.TXT" 2>/dev/null)" = "Put here by hand: never purged."
check "the index is the first entry of the directory" test "$(entries | head -n 1)" = MATH.IDX
check "one index" test "$(entries | grep -c 'IDX$')" = 1
# Index lines, greatest name first: PRIMES, KEEP, FIRST, EULER.
check "index lists the four files in order" test \
  "$(tail -n +4 "$dir/MATH.IDX" | cut -d' ' -f1 | tr -d '\r' | tr '\n' ' ')" = \
  "PRIMES.TXT KEEP.TXT FIRST.TXT EULER.TXT "
# The purge walks the slots in order: OLD1 is reported before OLD2.
check "purge reported in slot order" test \
  "$(grep -o 'ARCH/MATH/OLD[12].TXT' IMPORT.TXT 2>/dev/null | tr '\n' ' ')" = \
  "ARCH/MATH/OLD1.TXT ARCH/MATH/OLD2.TXT "
check "no temporary file left" test -z "$(entries | grep -iv '\.\(txt\|idx\)$')"

if [ "$fails" != 0 ]; then
  echo "--- console"; tr '\r' '\n' <console.out; cat console.err
  echo "--- $dir"; ls -fl "$dir"
  echo "--- index"; cat -A "$dir/MATH.IDX" 2>/dev/null
  exit 1
fi
exit 0
