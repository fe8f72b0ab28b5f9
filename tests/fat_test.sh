#!/usr/bin/env bash
# A sysop's week on a FAT volume mounted by the Linux kernel's vfat driver,
# the way sysops share archives with a DOS machine. The kernel runs as a user
# process (user-mode Linux), so neither root, KVM nor a vfat module on the
# build machine is needed; its root file system is this machine's, so the
# guest runs the built programs and python3 directly.
#
# The guest runs tests/fat_week.sh on the mounted volume. After it stops, the
# image is read with mtools (slot order and DOS stamps, independent of any
# driver) and checked with fsck.fat.
#
# Usage: fat_test.sh PATH/TO/voxt PATH/TO/voxt_uti
# Exit 77 (skipped) when user-mode Linux is not installed, and for programs
# built with AddressSanitizer, whose shadow memory does not fit the address
# space of a user-mode Linux process (the plain build runs the week).
set -uo pipefail
voxt=${1:?usage: fat_test.sh PATH/TO/voxt PATH/TO/voxt_uti}
uti=${2:?usage: fat_test.sh PATH/TO/voxt PATH/TO/voxt_uti}
voxt=$(cd "$(dirname "$voxt")" && pwd)/$(basename "$voxt")
uti=$(cd "$(dirname "$uti")" && pwd)/$(basename "$uti")
repo=$(cd "$(dirname "$0")/.." && pwd)

uml=$(command -v linux.uml || true)
[ -n "$uml" ] || {
  echo "fat_test: skipped: user-mode Linux (linux.uml) is not installed;" \
    "apt-get install user-mode-linux kmod mtools dosfstools"
  exit 77
}
if grep -qa __asan_init "$voxt"; then
  echo "fat_test: skipped: AddressSanitizer programs cannot run under user-mode Linux;" \
    "the build without sanitizers runs this test"
  exit 77
fi
die() { echo "fat_test: FAIL - $*"; exit 1; }
for tool in mkfs.fat fsck.fat mdir python3 timeout; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed (packages mtools, dosfstools)"
done
modules=$(ls -d /usr/lib/uml/modules/*/kernel/fs 2>/dev/null | head -n 1)
[ -n "$modules" ] && [ -f "$modules/fat/vfat.ko" ] || die "no vfat module under /usr/lib/uml/modules"
[ -f "$repo/data/VOXT585.MSG" ] || die "no data/VOXT585.MSG"

work=$(mktemp -d "${TMPDIR:-/tmp}/voxt-fat.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
img=$work/volume.img
mkfs.fat -C -n VOXTWEEK "$img" 8192 >/dev/null || die "mkfs.fat cannot make an image"
mkdir "$work/mnt" "$work/uml"

# The guest's init: modules, the volume, the week, then a halt. It never
# returns: an init that ends panics the guest kernel.
cat >"$work/init.sh" <<EOF
#!/bin/sh
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH TZ=UTC LC_ALL=C HOME=/root
mount -t proc proc /proc
mount -t sysfs sys /sys
for m in nls/nls_cp437.ko nls/nls_iso8859-1.ko fat/fat.ko fat/vfat.ko; do
  insmod "$modules/\$m" 2>>"$work/guest.log"
done
if mount -t vfat -o tz=UTC,shortname=mixed /dev/ubda "$work/mnt" 2>>"$work/guest.log"; then
  grep " $work/mnt " /proc/self/mounts >>"$work/guest.log"
  bash "$repo/tests/fat_week.sh" "$voxt" "$uti" "$work/mnt" "$work" >>"$work/guest.log" 2>&1
  echo "\$?" >"$work/week.rc"
  umount "$work/mnt" && echo unmounted >"$work/umount.ok"
else
  echo "the vfat mount failed" >>"$work/guest.log"
fi
sync
halt -f 2>/dev/null || poweroff -f 2>/dev/null ||
  python3 -c 'import ctypes; ctypes.CDLL(None).reboot(0x4321FEDC)'
sleep 5
EOF
chmod +x "$work/init.sh"

# No terminal: the console reads nothing and writes to the log. TMPDIR holds
# the guest's memory file, which must allow execution: /dev/shm when the
# scratch directory's file system does not.
for memdir in "$work/uml" /dev/shm; do
  TMPDIR=$memdir timeout --kill-after=10 180 "$uml" mem=192M root=/dev/root rootfstype=hostfs \
    rootflags=/ rw ubd0="$img" init="$work/init.sh" uml_dir="$work/uml" umid=voxtfat con=null \
    con0=fd:0,fd:1 </dev/null >"$work/uml.log" 2>&1
  uml_rc=$?
  [ -f "$work/guest.log" ] && break
done

cat "$work/guest.log" 2>/dev/null
fails=$(grep -c '^FAIL' "$work/guest.log" 2>/dev/null)
if [ ! -f "$work/week.rc" ]; then
  echo "--- the guest did not finish the week (user-mode Linux exit $uml_rc)"
  tail -n 30 "$work/uml.log"
  exit 1
fi
[ -f "$work/umount.ok" ] || die "the volume did not unmount cleanly"

# ---- the image, read without the driver --------------------------------------
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 TZ=UTC
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok   - image: $what"; else echo "FAIL - image: $what"; fails=$((fails + 1)); fi
}
# "NAME EXT" of each entry of a directory in slot order (mdir's short names).
slots() {
  mdir -a -i "$img" "::/$1" 2>/dev/null |
    awk 'NF >= 4 && $0 !~ /^ (Volume|Directory)/ && $1 != "." && $1 != ".." &&
         $0 ~ /[0-9]+-[0-9]+-[0-9]+/ && $0 !~ /<DIR>/ {
           ext = substr($0, 10, 3); gsub(/ /, "", ext); print $1 (ext == "" ? "" : "." ext) }'
}
# The date and time mdir gives a file.
stamp_of() {
  mdir -a -i "$img" "::/$1" 2>/dev/null | grep -Eo '[0-9]{4}-[0-9]{2}-[0-9]{2} +[0-9]+:[0-9]{2}' |
    head -n 1 | tr -s ' '
}
today=$(date -u +%Y-%m-%d)
for dir in MATH KEPS NEWS; do
  first=$(slots "HOST/ARCH/$dir" | head -n 1)
  check "the index is the first slot of ARCH/$dir (found $first)" test "$first" = "$dir.IDX"
  check "one index in ARCH/$dir" test "$(slots "HOST/ARCH/$dir" | grep -c '\.IDX$')" = 1
done
check "hand file FIRST.TXT keeps 1995-01-15 12:00" \
  test "$(stamp_of HOST/ARCH/MATH/FIRST.TXT)" = "1995-01-15 12:00"
check "hand file notes.txt keeps 1995-01-15 10:30" \
  test "$(stamp_of HOST/ARCH/MATH/NOTES.TXT)" = "1995-01-15 10:30"
for f in ARCH/MATH/EULER_AN ARCH/MATH/RINGS_AN ARCH/NEWS/001203 ARCH/NEWS/001209 ARCH/KEPS/KEPS \
  ARCH/KEPS/PRIMES.LST; do
  check "$f stamped $today 0:00" test "$(stamp_of "HOST/$f")" = "$today 0:00"
done
check "no server temporary file left on the volume" \
  test -z "$(mdir -/ -a -i "$img" ::/ 2>/dev/null | grep -iE '~voxt|TEMP +\$\$\$|\.XDI|XDI ')"
fsck.fat -n "$img" >"$work/fsck.out" 2>&1
fsck_rc=$?
check "fsck.fat finds the volume clean" test "$fsck_rc" = 0
check "fsck.fat reports nothing to mend" test "$(grep -vcE '^(fsck|[^ ]+: [0-9]+ files)' "$work/fsck.out")" = 0

if [ "$fails" != 0 ]; then
  echo "--- fsck.fat"; cat "$work/fsck.out"
  for dir in MATH KEPS NEWS UTI GEN; do echo "--- mdir ARCH/$dir"; mdir -a -i "$img" "::/HOST/ARCH/$dir"; done
  echo "$fails failure(s)"
  exit 1
fi
echo "fat_test: the week on vfat passed"
exit 0
