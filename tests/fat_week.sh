#!/usr/bin/env bash
# The week that tests/fat_test.sh runs inside user-mode Linux, on a volume
# mounted by the kernel's vfat driver: archive runs in every mode, the purge,
# DEL marks, a command run with each operation and voxt_uti in both modes.
# Directory order is read with ls -f, which gives a FAT directory's slots in
# order. Prints "ok - ..." or "FAIL - ..." per check.
# Usage: fat_week.sh VOXT VOXT_UTI VOLUME SCRATCH
set -uo pipefail
voxt=$1 uti=$2 volume=$3 scratch=$4
repo=$(cd "$(dirname "$0")/.." && pwd)
host=$volume/HOST
today=$(date +%F)

fails=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; fails=$((fails + 1)); fi
}
slots() { ls -f "$1" | grep -v '^\.\.\?$'; }
stamp() { date -r "$1" '+%F %T' 2>/dev/null; }
# name size time of every file of a directory, in slot order.
listing() { (cd "$1" && for f in $(slots .); do stat -c '%n %s %Y' "$f"; done); }
index_names() { tail -n +4 "$1" | cut -d' ' -f1 | tr -d '\r' | tr '\n' ' '; }
in_import() { tr -d '\r' <IMPORT.TXT | grep -c -F -- "$1"; }
run() {  # label, then the arguments of voxt
  local label=$1
  shift
  "$voxt" "$@" </dev/null >"$scratch/$label.out" 2>&1
  local rc=$?
  check "$label: exit code 0 (got $rc)" test "$rc" = 0
  [ "$rc" = 0 ] || tr '\r' '\n' <"$scratch/$label.out"
}

long() {
  for i in 01 02 03 04 05 06 07 08 09 10 11 12; do
    echo "Line $i of a text long enough to pass the minimum archive size, on FAT."
  done
}
week() {  # the messages of the whole week; the host receives them day by day
  cat <<EOF
init dirmes=./ mail=./MAIL/ import=IMPORT.TXT
category MATH * ARCH/MATH/ * NON 6 ZQ0XW
category ALGEBRA * ARCH/MATH/ * NON 1 F5QRP
category KEPS * ARCH/KEPS/ KEPS OUI 0 ZQ0XW
category NEWS * ARCH/NEWS/ @ NON 3 F6ABC
category ALL * ARCH/ALL/ FORSALE DEL 0 F6ABC
message 1200 to=MATH from=F6ABC origin=F6ABC title=Primes.txt list of primes
R:951230/1200Z @:F6ABC.FRPA
$(long)
end
message 1201 to=ALGEBRA from=F6ABC origin=F6ABC title=Groups and rings
$(long)
end
message 1202 to=KEPS from=ZQ0XW origin=ZQ0XW title=Weekly keps
$(long)
end
message 1203 to=NEWS from=F6ABC origin=F6ABC title=Club meeting
$(long)
end
message 1204 to=ALL from=F5QRP origin=F5QRP title=forsale: old rig
For sale.
end
message 1205 to=ALL from=F5QRP origin=F5QRP title=Wanted: antenna
Wanted.
end
message 1206 to=MATH from=F6ABC origin=F6ABC title=Tiny note
Too short.
end
EOF
  [ "${1:-}" = monday ] && return
  cat <<EOF
message 1207 to=MATH from=F6ABC origin=F6ABC title=Euler and friends
$(long)
end
message 1208 to=KEPS from=ZQ0XW origin=ZQ0XW title=Weekly keps
$(long)
Second week.
end
message 1209 to=NEWS from=F6ABC origin=F6ABC title=Short news
Only a few lines of news, above one hundred bytes but below five hundred.
end
EOF
  [ "${1:-}" = wednesday ] && return
  cat <<EOF
message 1210 to=ALGEBRA from=F6ABC origin=F6ABC title=Rings and fields
$(long)
end
EOF
}

# The host's DIRMES.SYS grows: the records after those it holds, and their
# message files, come from the same description built elsewhere.
deliver() {  # the day whose messages the host has received
  rm -rf "$scratch/host-$1"
  week "$1" | sed '/^category\|^init/d' | sed '1i init dirmes=./ mail=./MAIL/ import=IMPORT.TXT' \
    >"$scratch/host-$1.txt"
  python3 "$repo/tools/hosttree.py" "$scratch/host-$1.txt" "$scratch/host-$1" || return 1
  python3 - "$scratch/host-$1" "$host" <<'EOF'
import os, shutil, sys
src, dst = sys.argv[1:]
with open(os.path.join(src, "DIRMES.SYS"), "rb") as f:
    new = f.read()
with open(os.path.join(dst, "DIRMES.SYS"), "r+b") as f:
    old = f.read()
    f.seek(len(old))
    f.write(new[len(old):])
    f.seek(0)
    f.write(new[:194])  # the header: the last message number
for root, _, files in os.walk(os.path.join(src, "MAIL")):
    for name in files:
        rel = os.path.relpath(os.path.join(root, name), src)
        if not os.path.exists(os.path.join(dst, rel)):
            os.makedirs(os.path.dirname(os.path.join(dst, rel)), exist_ok=True)
            shutil.copy2(os.path.join(root, name), os.path.join(dst, rel))
EOF
}

# ---- Sunday: the sysop's volume as the DOS machine left it -----------------
# Slots of ARCH/MATH in creation order: a hand file first, an expired server
# file, a server file that only the longer of the two retentions keeps, a hand
# file in lower case, the old index.
{
  week monday | sed -n '1,6p'
  cat <<EOF
checkpoint 1200
file ARCH/MATH/FIRST.TXT date=1995-01-15 time=12:00:00
Put here by hand: never purged.
end
file ARCH/MATH/OLD1.TXT date=1995-01-15 time=00:00:00
Expired in both categories.
end
file ARCH/MATH/KEEP.TXT date=today-45 time=00:00:00
Kept six months by MATH, one by ALGEBRA.
end
file ARCH/MATH/notes.txt date=1995-01-15 time=10:30:00
Notes in lower case.
end
file ARCH/MATH/MATH.IDX date=1995-01-15 time=12:00:00
Old index.
end
file ARCH/NEWS/OLDNEWS.TXT date=1995-01-01 time=00:00:00
Old news.
end
file ARCH/KEPS/KEPS date=today-3 time=00:00:00
Last week's keps.
end
file IMPORT.TXT
#
SP F6ABC
An old report the host has not imported yet.
/ex
end
EOF
  week monday | sed '1,6d'
} >"$scratch/sunday.txt"
python3 "$repo/tools/hosttree.py" "$scratch/sunday.txt" "$host" || { echo "FAIL - host tree"; exit 1; }
# The DOS editor that wrote the import file ended it with Ctrl-Z.
printf '\032' >>"$host/IMPORT.TXT"
old_import=$(head -c -1 "$host/IMPORT.TXT" | od -An -tx1 | tr -d ' \n')
cd "$host" || exit 1
chmod 0640 ARCH/MATH/notes.txt
echo "slots of ARCH/MATH on Sunday: $(slots ARCH/MATH | tr '\n' ' ')"

# ---- Monday: the archive run -------------------------------------------------
run monday
echo "slots of ARCH/MATH on Monday: $(slots ARCH/MATH | tr '\n' ' ')"
for dir in MATH KEPS NEWS; do
  check "monday: ARCH/$dir/$dir.IDX in the first slot" test "$(slots ARCH/$dir | head -n 1)" = "$dir.IDX"
done
check "monday: PRIMES.TXT and GROUPS_A archived into the shared ARCH/MATH" \
  test -f ARCH/MATH/PRIMES.TXT -a -f ARCH/MATH/GROUPS_A
check "monday: PRIMES.TXT stamped $today 00:00:00" test "$(stamp ARCH/MATH/PRIMES.TXT)" = "$today 00:00:00"
check "monday: expired OLD1.TXT purged" test ! -e ARCH/MATH/OLD1.TXT
check "monday: KEEP.TXT kept while one category keeps it" test -f ARCH/MATH/KEEP.TXT
check "monday: expired OLDNEWS.TXT purged" test ! -e ARCH/NEWS/OLDNEWS.TXT
check "monday: FIRST.TXT moved and still 1995-01-15 12:00:00" \
  test "$(stamp ARCH/MATH/FIRST.TXT)" = "1995-01-15 12:00:00"
check "monday: the moved KEPS keeps its stamp" test "$(stamp ARCH/KEPS/KEPS | cut -c12-)" = "00:00:00"
check "monday: KEPS overwritten with this week's keps" grep -q 'Line 12' ARCH/KEPS/KEPS
check "monday: notes.txt keeps its name and time" test "$(stamp ARCH/MATH/notes.txt)" = "1995-01-15 10:30:00"
check "monday: ARCH/MATH index lists its five files" \
  test "$(index_names ARCH/MATH/MATH.IDX)" = "PRIMES.TXT NOTES.TXT KEEP.TXT GROUPS_A FIRST.TXT "
check "monday: the tiny note is not archived" test -z "$(ls ARCH/MATH | grep -i '^tiny')"
check "monday: the old import text is kept, without its Ctrl-Z" \
  test "$(head -c $((${#old_import} / 2)) IMPORT.TXT | od -An -tx1 | tr -d ' \n')" = "$old_import"
check "monday: no Ctrl-Z left in the import file" test "$(tr -cd '\032' <IMPORT.TXT | wc -c)" = 0
check "monday: reports for the three owners" test "$(tr -d '\r' <IMPORT.TXT | grep -c '^SP ')" = 4
check "monday: one move reported for FIRST.TXT" test "$(in_import 'ARCH/MATH/FIRST.TXT')" = 1
check "monday: forsale record marked" \
  test "$(python3 -c 'import sys; d=open("DIRMES.SYS","rb").read(); print(chr(d[5*194+1]))')" != N
check "monday: the other ALL record not marked" \
  test "$(python3 -c 'import sys; d=open("DIRMES.SYS","rb").read(); print(chr(d[6*194+1]))')" = N
listing ARCH/MATH >"$scratch/math.monday"
listing ARCH/KEPS >"$scratch/keps.monday"
listing ARCH/NEWS >"$scratch/news.monday"
cp IMPORT.TXT "$scratch/import.monday"

# ---- Tuesday: a debug run with nothing new moves nothing ------------------------
run tuesday D
listing ARCH/MATH >"$scratch/math.tuesday"
check "tuesday: ARCH/MATH as Monday left it" diff "$scratch/math.monday" "$scratch/math.tuesday"
listing ARCH/KEPS >"$scratch/keps.tuesday"
check "tuesday: ARCH/KEPS as Monday left it" diff "$scratch/keps.monday" "$scratch/keps.tuesday"
listing ARCH/NEWS >"$scratch/news.tuesday"
check "tuesday: ARCH/NEWS as Monday left it" diff "$scratch/news.monday" "$scratch/news.tuesday"
check "tuesday: no report" cmp -s "$scratch/import.monday" IMPORT.TXT

# ---- Wednesday: new messages, a lower minimum size -----------------------------
deliver wednesday || echo "FAIL - wednesday's messages"
run wednesday F 100
for dir in MATH KEPS NEWS; do
  check "wednesday: ARCH/$dir/$dir.IDX in the first slot" test "$(slots ARCH/$dir | head -n 1)" = "$dir.IDX"
done
check "wednesday: the short news archived with F 100" test -f ARCH/NEWS/001209
check "wednesday: EULER_AN archived" test -f ARCH/MATH/EULER_AN
check "wednesday: KEPS overwritten again" grep -q 'Second week' ARCH/KEPS/KEPS
check "wednesday: nothing moved, the index was first" \
  test "$(tail -c +$(($(wc -c <"$scratch/import.monday") + 1)) IMPORT.TXT | tr -d '\r' | grep -c 'ARCH/')" = 0

# ---- Thursday: the owner's command message -----------------------------------------
printf '%s\r\n' "SP VOXT DE ZQ0XW" "math maintenance" "Please tidy up." \
  "@R PRIMES.TXT PRIMES.LST" "@F EULER_AN KEEP.TXT" "@D GROUPS_A" "@D FIRST.TXT" \
  "@M PRIMES.LST ARCH/KEPS/PRIMES.LST" "/EX" >CMD.TXT
primes=$(md5sum <ARCH/MATH/PRIMES.TXT)
run thursday CMD.TXT
check "thursday: PRIMES.TXT renamed, then moved to ARCH/KEPS whole" \
  test "$(md5sum <ARCH/KEPS/PRIMES.LST 2>/dev/null)" = "$primes"
check "thursday: the moved file keeps its stamp" test "$(stamp ARCH/KEPS/PRIMES.LST)" = "$today 00:00:00"
check "thursday: KEPS.IDX still in the first slot" test "$(slots ARCH/KEPS | head -n 1)" = KEPS.IDX
check "thursday: the destination's index lists the moved file" \
  test "$(index_names ARCH/KEPS/KEPS.IDX)" = "PRIMES.LST KEPS "
check "thursday: KEEP.TXT joined to EULER_AN" \
  test "$(tail -n 1 ARCH/MATH/EULER_AN | tr -d '\r')" = "Kept six months by MATH, one by ALGEBRA."
check "thursday: EULER_AN stamped 00:00:00" test "$(stamp ARCH/MATH/EULER_AN | cut -c12-)" = "00:00:00"
check "thursday: KEEP.TXT and GROUPS_A gone" test ! -e ARCH/MATH/KEEP.TXT -a ! -e ARCH/MATH/GROUPS_A
check "thursday: the hand file FIRST.TXT refused" test -f ARCH/MATH/FIRST.TXT
check "thursday: MATH.IDX still in the first slot" test "$(slots ARCH/MATH | head -n 1)" = MATH.IDX
check "thursday: the index lists what is left" \
  test "$(index_names ARCH/MATH/MATH.IDX)" = "NOTES.TXT FIRST.TXT EULER_AN "

# ---- Friday: the renumbering utility in both modes ------------------------------------
mkdir -p ARCH/UTI ARCH/GEN
for d in UTI GEN; do
  printf 'Second subject\r\nbody\r\n' >ARCH/$d/B.TXT
  printf 'First\r\n' >ARCH/$d/A.TXT
  printf 'Third\r\n' >ARCH/$d/C.TXT
  touch -d '1995-03-05 10:15:00' ARCH/$d/A.TXT ARCH/$d/B.TXT ARCH/$d/C.TXT
done
printf 'o\n' | "$uti" ARCH/UTI/ uti >"$scratch/uti.out" 2>&1
check "friday: numbering exit 0" test $? = 0
check "friday: numbering gives 000100 000101 000102 and the index" \
  test "$(ls ARCH/UTI | sort | tr '\n' ' ')" = "000100 000101 000102 UTI.IDX "
check "friday: 000100 is A.TXT, its stamp kept by the rename" \
  test "$(head -n 1 ARCH/UTI/000100 | tr -d '\r') $(stamp ARCH/UTI/000100)" = "First 1995-03-05 10:15:00"
printf 'O\n' | "$uti" ARCH/GEN/ gen essai >"$scratch/gen.out" 2>&1
check "friday: generic exit 0" test $? = 0
check "friday: generic names ESSAI.0 ESSAI.1 ESSAI.2 and the index" \
  test "$(ls ARCH/GEN | sort | tr '\n' ' ')" = "ESSAI.0 ESSAI.1 ESSAI.2 GEN.IDX "
check "friday: ESSAI.1 is B.TXT, its stamp kept by the rename" \
  test "$(head -n 1 ARCH/GEN/ESSAI.1 | tr -d '\r') $(stamp ARCH/GEN/ESSAI.1)" = \
  "Second subject 1995-03-05 10:15:00"

# ---- Saturday: a message for the second category of a shared directory ----------------
deliver saturday || echo "FAIL - saturday's messages"
run saturday
check "saturday: the shared index lists the new file" \
  test "$(index_names ARCH/MATH/MATH.IDX)" = "RINGS_AN NOTES.TXT FIRST.TXT EULER_AN "
check "saturday: MATH.IDX still in the first slot" test "$(slots ARCH/MATH | head -n 1)" = MATH.IDX
check "saturday: the checkpoint follows the last message" \
  test "$(od -An -tu4 VOXT.SRV | tr -d ' ')" = 1211

for dir in MATH KEPS NEWS; do echo "slots of ARCH/$dir: $(slots ARCH/$dir | tr '\n' ' ')"; done
[ "$fails" = 0 ] || { tr -d '\r' <IMPORT.TXT; exit 1; }
exit 0
