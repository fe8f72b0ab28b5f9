#!/usr/bin/env bash
# Packs the build with cpack, unpacks the .deb with dpkg, checks the layout,
# runs lintian on it when lintian is installed (any error fails), and starts
# the installed voxt in a scratch host directory made of the installed sample
# files, then on the demo host tree and on the example of voxt-hosttree.
# Exit 77 (skipped) without cpack or dpkg.
# Usage: package_test.sh build-dir
set -u
build=$(cd "$1" && pwd)
for tool in cpack dpkg dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 || { echo "package_test: skipped: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/package_test.XXXXXX") || exit 1
[ -n "${KEEP_SCRATCH:-}" ] || trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# cpack works from a scratch copy of the build's pack configuration that
# installs through the build's install script, so it does not rebuild while
# other tests run from the build tree; it only rewrites install_manifest.txt
# there.
prefix_dir=$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
: "${prefix_dir:=/usr}"
# An install script does not strip by itself: ask for it as cpack would.
strip_files=$(sed -n 's/^set(CPACK_STRIP_FILES "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
case "$strip_files" in ON | 1 | TRUE | YES) do_strip=1 ;; *) do_strip=0 ;; esac
cat >"$scratch/install.cmake" <<CMAKE
set(CMAKE_INSTALL_PREFIX "$prefix_dir")
set(CMAKE_INSTALL_DO_STRIP $do_strip)
include("$build/cmake_install.cmake")
CMAKE
cat >"$scratch/CPackConfig.cmake" <<CMAKE
include("$build/CPackConfig.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALL_SCRIPTS "$scratch/install.cmake")
CMAKE
if ! (cd "$scratch" && cpack -G DEB --config "$scratch/CPackConfig.cmake" -B "$scratch/pkg") \
    >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
deb=$(find "$scratch/pkg" -maxdepth 1 -name '*.deb' | head -n 1)
if [ -z "$deb" ]; then
  cat "$scratch/cpack.log"
  echo "FAIL: no .deb made"
  exit 1
fi

# ---- control fields ---------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Package)" = voxt ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "VOXT maintainers <voxt@hamradio.example.org>" ] ||
  fail "maintainer: $(dpkg-deb -f "$deb" Maintainer)"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *"libc6 (>="*) ;; *) fail "depends lacks a versioned libc6: $depends" ;; esac
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"
case "$depends" in *python3*) ;; *) fail "depends lacks python3 (voxt-hosttree): $depends" ;; esac

# ---- lintian ----------------------------------------------------------------
if command -v lintian >/dev/null 2>&1; then
  lintian --allow-root --display-info --tag-display-limit 0 "$deb" >"$scratch/lintian.out" 2>&1
  if grep -q '^E: ' "$scratch/lintian.out"; then
    fail "lintian errors:"
    grep '^E: ' "$scratch/lintian.out"
  fi
  grep '^W: ' "$scratch/lintian.out" | sed 's/^/lintian warning: /'
  # The hardening the README promises, and programs without build notes: a
  # build with the sanitizers, without hardening or for debugging goes
  # without them on purpose.
  tags="copyright-not-using-common-license-for-expat no-copyright-file"
  cache=$build/CMakeCache.txt
  if grep -qx 'VOXT_SANITIZE:BOOL=ON' "$cache" || grep -qx 'VOXT_HARDENING:BOOL=OFF' "$cache" ||
      grep -qx 'CMAKE_BUILD_TYPE:STRING=Debug' "$cache"; then
    echo "note: not a hardened build, lintian's hardening tags not checked"
  else
    tags="$tags hardening-no-fortify-functions hardening-no-relro hardening-no-pie"
    tags="$tags hardening-no-bindnow binary-has-unneeded-section"
  fi
  for tag in $tags; do
    if grep -q " $tag" "$scratch/lintian.out"; then
      fail "lintian: $tag"
      grep " $tag" "$scratch/lintian.out"
    fi
  done
else
  echo "note: lintian is not installed, lintian check skipped"
fi

# ---- layout -----------------------------------------------------------------
root=$scratch/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
prefix=$root$prefix_dir
for f in bin/voxt bin/voxt_uti bin/voxt-hosttree; do
  [ -x "$prefix/$f" ] || fail "missing program $f"
done
pages="share/man/man1/voxt.1.gz share/man/man1/voxt_uti.1.gz share/man/man1/voxt-hosttree.1.gz
       share/man/man5/voxt585.par.5.gz"
for f in $pages share/voxt/VOXT585.MSG share/voxt/VOXT585.PAR share/voxt/INIT.SRV \
         share/doc/voxt/copyright share/doc/voxt/changelog.gz \
         lib/systemd/system/voxt@.service lib/systemd/system/voxt@.timer; do
  [ -s "$prefix/$f" ] || fail "missing file $f"
done
grep -qx 'License: Expat' "$prefix/share/doc/voxt/copyright" || fail "copyright: not the Expat licence"
grep -qx "ExecStart=$prefix_dir/bin/voxt" "$prefix/lib/systemd/system/voxt@.service" ||
  fail "voxt@.service does not start $prefix_dir/bin/voxt: $(grep ExecStart "$prefix/lib/systemd/system/voxt@.service")"
if command -v file >/dev/null 2>&1; then
  for f in bin/voxt bin/voxt_uti; do
    case "$(file -b "$prefix/$f")" in
      *"not stripped"*) fail "$f is not stripped" ;;
      *pie*) ;;
      *) fail "$f is not a position-independent executable: $(file -b "$prefix/$f")" ;;
    esac
  done
fi
# Each shared library the programs load is one the package depends on.
if command -v readelf >/dev/null 2>&1; then
  for f in bin/voxt bin/voxt_uti; do
    for lib in $(readelf -d "$prefix/$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      case $lib in
        libc.so.6) pkg=libc6 ;;
        libstdc++.so.6) pkg=libstdc++6 ;;
        libgcc_s.so.1) pkg=libgcc-s1 ;;
        libm.so.6 | ld-linux-*.so.2) pkg=libc6 ;;
        *) pkg=$(dpkg -S "*/$lib" 2>/dev/null | head -n 1 | cut -d: -f1) ;;  # a sanitizer's
      esac
      [ -n "$pkg" ] || { fail "$f loads $lib, which no installed package holds"; continue; }
      case "$depends" in *"$pkg"*) ;; *) fail "$f loads $lib but depends lacks $pkg: $depends" ;; esac
    done
  done
fi
if [ "$failures" -ne 0 ]; then
  echo "package contents:"; dpkg-deb -c "$deb"
  exit 1
fi
if command -v man >/dev/null 2>&1; then
  for page in $pages; do
    out=$(MANWIDTH=80 man -l "$prefix/$page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man $page: $out"
  done
fi

# ---- help and version of the installed programs ----------------------------
for prog in voxt voxt_uti; do
  out=$("$prefix/bin/$prog" --version 2>&1)
  [ $? -eq 0 ] && [ "$(printf '%s\n' "$out" | sed -n 1p)" = "$prog 5.85A" ] &&
    [ "$(printf '%s\n' "$out" | sed -n 2p)" = "Copyright (C) 2026 The VOXT for Linux developers" ] &&
    printf '%s\n' "$out" | grep -q '^License: MIT' || fail "$prog --version: $out"
  "$prefix/bin/$prog" --help >"$scratch/help.out" 2>&1 || fail "$prog --help: exit status $?"
  grep -q "^Usage: $prog " "$scratch/help.out" || fail "$prog --help: no usage line"
done

# ---- the installed utility --------------------------------------------------
"$prefix/bin/voxt_uti" </dev/null >"$scratch/uti.out" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "voxt_uti without arguments: exit status $rc"
grep -q '^Cet utilitaire a deux fonctions suivant les parametres associes\.$' "$scratch/uti.out" ||
  fail "voxt_uti usage text"

# ---- the installed server in a scratch host directory -----------------------
host=$scratch/host
mkdir -p "$host"
cp "$prefix/share/voxt/INIT.SRV" "$prefix/share/voxt/VOXT585.PAR" "$prefix/share/voxt/VOXT585.MSG" "$host/"
: >"$host/VOXT.SRV"

# Message 49 is the 50th text of the message file (comments left out), used
# as a format with the version.
msg49=$(grep -av '^#' "$host/VOXT585.MSG" | sed -n 50p | tr -d '\r' | sed 's/%s/5.85A/')
# The DIRMES.SYS path: the first word of the fifth counted line of INIT.SRV.
dirmes_dir=$(grep -av '^#' "$host/INIT.SRV" | sed -n 5p | tr -d '\r' | awk '{print $1}')
dirmes=${dirmes_dir}DIRMES.SYS

(cd "$host" && timeout 60 "$prefix/bin/voxt" </dev/null >"$scratch/voxt.out" 2>&1)
rc=$?
if [ -n "$msg49" ]; then
  grep -aqF -- "$msg49" "$scratch/voxt.out" || fail "voxt did not print message 49 ($msg49)"
else
  fail "VOXT585.MSG has no message 49"
fi
grep -aqF 'Taille MINIMUM des fichiers  archives : 500' "$scratch/voxt.out" ||
  fail "voxt did not print the minimum size"
case $rc in
  0) ;;
  1)
    # A documented stop: the sample INIT.SRV names a DIRMES.SYS that this
    # scratch host does not have, so the scan stops with message 3 and its path.
    (cd "$host" && [ ! -e "$dirmes" ]) || fail "voxt exit 1 although $dirmes exists"
    grep -aqF -- "$dirmes" "$scratch/voxt.out" || fail "voxt exit 1 without naming $dirmes"
    ;;
  *) fail "voxt exit status $rc" ;;
esac

# With the host's message directory present (a header record alone, message
# number 0) the run goes through and saves the checkpoint 1: 4 bytes. Only
# when the sample names a place inside the host directory.
case "$dirmes" in
  /* | *..* | *\\* | *:*) echo "note: $dirmes lies outside the scratch host, second run skipped" ;;
  *)
    (cd "$host" && mkdir -p "$(dirname "$dirmes")" && head -c 194 /dev/zero >"$dirmes" &&
      : >VOXT.SRV) || fail "cannot make $dirmes"
    (cd "$host" && timeout 60 "$prefix/bin/voxt" </dev/null >"$scratch/voxt2.out" 2>&1)
    rc2=$?
    [ "$rc2" -eq 0 ] || { fail "voxt with an empty DIRMES.SYS: exit status $rc2"; cat -v "$scratch/voxt2.out"; }
    [ "$(od -An -tx1 "$host/VOXT.SRV" | tr -d ' \n')" = 01000000 ] ||
      fail "checkpoint after an empty DIRMES.SYS: $(od -An -tx1 "$host/VOXT.SRV")"
    ;;
esac

# ---- the installed server on the demo host tree -----------------------------
repo=$(cd "$(dirname "$0")/.." && pwd)
if command -v python3 >/dev/null 2>&1; then
  demo=$scratch/demo
  if python3 "$repo/tools/hosttree.py" "$repo/examples/demo/host.txt" "$demo" >/dev/null; then
    (cd "$demo" && timeout 60 "$prefix/bin/voxt" </dev/null >"$scratch/demo.out" 2>&1)
    rc3=$?
    [ "$rc3" -eq 0 ] || { fail "voxt on the demo tree: exit status $rc3"; cat -v "$scratch/demo.out"; }
    [ -s "$demo/ARCH/MATH/MATH.IDX" ] || fail "demo: no ARCH/MATH/MATH.IDX"
    [ "$(wc -c <"$demo/VOXT.SRV")" -eq 4 ] || fail "demo: the checkpoint is not 4 bytes"
  else
    fail "cannot build the demo tree"
  fi
else
  echo "note: no python3, demo run skipped"
fi

# ---- the programs alone configure without GoogleTest ------------------------
if ! cmake -S "$repo" -B "$scratch/no-gtest" -DVOXT_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$scratch/no-gtest.log" 2>&1; then
  cat "$scratch/no-gtest.log"
  fail "-DVOXT_TESTS=OFF still needs GoogleTest"
fi

# ---- the installed voxt-hosttree: the example of its help --------------------
if command -v python3 >/dev/null 2>&1; then
  "$prefix/bin/voxt-hosttree" --help >"$scratch/hosttree.help" 2>&1 || fail "voxt-hosttree --help"
  awk '/^Example/{f=1;next} /^then/{f=0} f' "$scratch/hosttree.help" | sed 's/^  //' >"$scratch/trial.txt"
  trial=$scratch/trial
  if "$prefix/bin/voxt-hosttree" - "$trial" <"$scratch/trial.txt"; then
    cmp -s "$trial/VOXT585.MSG" "$prefix/share/voxt/VOXT585.MSG" ||
      fail "voxt-hosttree did not copy the installed VOXT585.MSG"
    (cd "$trial" && timeout 60 "$prefix/bin/voxt" F 40 </dev/null >"$scratch/trial.out" 2>&1)
    rc4=$?
    [ "$rc4" -eq 0 ] || { fail "voxt F 40 on the trial host: exit status $rc4"; cat -v "$scratch/trial.out"; }
    for f in ARCH/MATH/PRIMES.TXT ARCH/MATH/SQUARES.TXT ARCH/WX/000102; do
      [ -s "$trial/$f" ] || fail "trial host: no $f"
    done
  else
    fail "voxt-hosttree cannot write the example of its help"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "--- voxt output:"; cat -v "$scratch/voxt.out"
  echo "$failures failure(s)"
  exit 1
fi
echo "package end-to-end: all passed (voxt exit $rc)"
