#!/usr/bin/env bash
# Runs the built voxt_uti on scratch directories with the answer on standard
# input and compares its console output and the index byte for byte.
# Usage: uti_test.sh path/to/voxt_uti
set -u
uti=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/uti_test.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# compare NAME EXPECTED-FILE ACTUAL-FILE
compare() {
  if ! cmp -s "$2" "$3"; then
    fail "$1 differs"
    diff <(od -c "$2") <(od -c "$3") | head -20
  fi
}

intro() {  # directory (as the utility shows it), index name
  printf 'et mise a jour du fichier %s%s .IDX.\n\n' "$1" "$2"
  printf "Cet utilitaire s'utilise avec le prg VOXT 5.5 (et au dela) et DOIT ETRE dans\n"
  printf 'un autre REPERTOIRE, sinon ...\n'
  printf "Confirmez l'execution du programme o/n "
}

# A directory of three files dated 5 March 1995, in the order B, A, C.
make_dir() {
  local d=$1
  mkdir -p "$d"
  printf 'Second subject\r\nbody\r\n' >"$d/B.TXT"
  printf 'First\r\n' >"$d/A.TXT"
  head -c 2345 /dev/zero | tr '\0' 'x' >"$d/C.TXT"
  touch -t 199503051015 "$d/B.TXT" "$d/A.TXT" "$d/C.TXT"
}

# ---- numbering mode: B.TXT A.TXT C.TXT -------------------------------------
dir=$scratch/num
make_dir "$dir"
udir=$(printf '%s/' "$dir" | tr a-z A-Z)
printf 'o\n' | "$uti" "$dir/" arch >"$scratch/out" 2>"$scratch/err"
rc=$?
[ "$rc" -eq 0 ] || fail "numbering: exit status $rc"
{
  printf 'NUMEROTATION de tous les fichiers du repertoire %s .\n' "$udir"
  intro "$udir" ARCH
  printf ' \n'
  printf 'Nouveau %s000102\t Ancien %sC.TXT\n' "$udir" "$udir"
  printf 'Nouveau %s000101\t Ancien %sB.TXT\n' "$udir" "$udir"
  printf 'Nouveau %s000100\t Ancien %sA.TXT\n' "$udir" "$udir"
} >"$scratch/want"
compare "numbering console" "$scratch/want" "$scratch/out"
printf '\r\nFichier       Taille     Date       Sujet\r\n\r\n%s\r\n%s\r\n%s\r\n' \
  "000102 ........ 3k .... 5/3/95 .... xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" \
  "000101 ........ 1k .... 5/3/95 .... Second subject" \
  "000100 ........ 1k .... 5/3/95 .... First" >"$scratch/want.idx"
if [ -f "$dir/ARCH.IDX" ]; then
  compare "numbering index" "$scratch/want.idx" "$dir/ARCH.IDX"
else
  fail "numbering: no ARCH.IDX (directory holds: $(ls "$dir" | tr '\n' ' '))"
fi
[ "$(cat "$dir/000100" 2>/dev/null)" = "$(printf 'First\r')" ] || fail "numbering: 000100 is not A.TXT"
for f in A.TXT B.TXT C.TXT; do [ -e "$dir/$f" ] && fail "numbering: $f is still there"; done
[ "$(ls "$dir" | wc -l)" -eq 4 ] || fail "numbering: unexpected files: $(ls "$dir" | tr '\n' ' ')"

# ---- generic-name mode, lower-case arguments, directory without '/' --------
dir=$scratch/gen
make_dir "$dir"
printf 'Hidden index\r\n' >"$dir/OLD.IDX"
udir=$(printf '%s/' "$dir" | tr a-z A-Z)
printf 'O\n' | "$uti" "$dir" news essai >"$scratch/out" 2>"$scratch/err"
rc=$?
[ "$rc" -eq 0 ] || fail "generic: exit status $rc"
{
  printf 'Changement du nom de TOUS les fichiers du repertoire %s\n' "$udir"
  printf 'par la racine ESSAI, avec une EXTENSION croissante.\n'
  intro "$udir" NEWS
  printf ' \n'
  printf '%sOLD.IDX trouve, parametre NEWS ignore\n' "$udir"
  printf 'Nouveau %sESSAI.2\t Ancien %sC.TXT\n' "$udir" "$udir"
  printf 'Nouveau %sESSAI.1\t Ancien %sB.TXT\n' "$udir" "$udir"
  printf 'Nouveau %sESSAI.0\t Ancien %sA.TXT\n' "$udir" "$udir"
} >"$scratch/want"
compare "generic console" "$scratch/want" "$scratch/out"
printf '\r\nFichier       Taille     Date       Sujet\r\n\r\n%s\r\n%s\r\n%s\r\n' \
  "ESSAI.2 ....... 3k .... 5/3/95 .... xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" \
  "ESSAI.1 ....... 1k .... 5/3/95 .... Second subject" \
  "ESSAI.0 ....... 1k .... 5/3/95 .... First" >"$scratch/want.idx"
if [ -f "$dir/OLD.IDX" ]; then
  compare "generic index" "$scratch/want.idx" "$dir/OLD.IDX"
else
  fail "generic: no OLD.IDX"
fi
[ -e "$dir/NEWS.IDX" ] && fail "generic: NEWS.IDX created beside OLD.IDX"

# ---- the answer n changes nothing ------------------------------------------
dir=$scratch/no
make_dir "$dir"
udir=$(printf '%s/' "$dir" | tr a-z A-Z)
printf 'n\n' | "$uti" "$dir/" arch >"$scratch/out" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "answer n: exit status $rc"
{
  printf 'NUMEROTATION de tous les fichiers du repertoire %s .\n' "$udir"
  intro "$udir" ARCH
  printf 'Programme abandonne\n'
} >"$scratch/want"
compare "answer n console" "$scratch/want" "$scratch/out"
[ "$(ls "$dir" | tr '\n' ' ')" = "A.TXT B.TXT C.TXT " ] || fail "answer n: directory changed"

# ---- no input at all is no --------------------------------------------------
"$uti" "$dir/" arch </dev/null >"$scratch/out" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "no input: exit status $rc"
compare "no input console" "$scratch/want" "$scratch/out"

# ---- an empty directory argument is the current directory, not the root ----
dir=$scratch/here
make_dir "$dir"
(cd "$dir" && printf 'o\n' | "$uti" "" arch >"$scratch/out" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "empty directory: exit status $rc"
[ "$(ls "$dir" | tr '\n' ' ')" = "000100 000101 000102 ARCH.IDX " ] ||
  fail "empty directory: $(ls "$dir" | tr '\n' ' ')"

# ---- wrong argument count ---------------------------------------------------
"$uti" "$dir/" </dev/null >"$scratch/out" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "usage: exit status $rc"
grep -q '^Usage :   REPERTOIRE, NOM du fichier IDX, RACINE  => Fonct. Nom GENERIQUE.$' "$scratch/out" ||
  fail "usage text missing"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "voxt_uti end-to-end: all passed"
