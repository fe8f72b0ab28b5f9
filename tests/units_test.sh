#!/usr/bin/env bash
# systemd-analyze verify on voxt@.service and voxt@.timer, as the package
# installs them but with ExecStart naming the built voxt, for the instance of
# a host in /srv/bbs escaped with systemd-escape --path. Any line verify
# prints (an unknown key, a bad value, a missing man page) fails, as does a
# unit that does not run the archive run in the instance's directory.
# Exit 77 (skipped) without systemd-analyze or systemd-escape.
# Usage: units_test.sh path/to/voxt
set -u
voxt=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
for tool in systemd-analyze systemd-escape; do
  command -v "$tool" >/dev/null 2>&1 || { echo "units_test: skipped: $tool is not installed"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/units_test.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

instance=$(systemd-escape --path /srv/bbs)
[ "$instance" = srv-bbs ] || fail "systemd-escape --path /srv/bbs gave $instance"
sed "s|@VOXT_UNIT_VOXT@|$voxt|" "$repo/systemd/voxt@.service.in" >"$scratch/voxt@$instance.service"
cp "$repo/systemd/voxt@.timer" "$scratch/voxt@$instance.timer"
# The pages the units name, where man finds them.
mkdir -p "$scratch/man/man1"
cp "$repo/man/voxt.1" "$scratch/man/man1/"

out=$(cd "$scratch" && MANPATH="$scratch/man" SYSTEMD_LOG_COLOR=0 \
  systemd-analyze verify "$scratch/voxt@$instance.service" "$scratch/voxt@$instance.timer" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "systemd-analyze verify: exit status $rc"
[ -z "$out" ] || fail "systemd-analyze verify said: $out"

# What the service is for: the archive run in the host's directory, as the
# voxt user, for the system log, idle, sandboxed.
service="$scratch/voxt@$instance.service"
for line in "WorkingDirectory=%f" "ExecStart=$voxt" "Environment=VOXT_CONSOLE=utf8" \
    "User=voxt" "Nice=10" "IOSchedulingClass=idle" "ProtectSystem=strict" \
    "ReadWritePaths=%f" "NoNewPrivileges=yes" "Type=oneshot"; do
  grep -qxF -- "$line" "$service" || fail "voxt@.service lacks $line"
done
grep -qx 'OnCalendar=\*:0/15' "$scratch/voxt@$instance.timer" || fail "voxt@.timer: no 15-minute period"
grep -qx 'WantedBy=timers.target' "$scratch/voxt@$instance.timer" || fail "voxt@.timer: not wanted by timers.target"

# A broken unit is caught: the check is not blind.
printf 'Nice=often\n' >>"$service"
out=$(MANPATH="$scratch/man" systemd-analyze verify "$service" 2>&1)
case "$out" in *often*) ;; *) fail "systemd-analyze verify let a bad Nice= pass: $out" ;; esac

[ "$failures" -eq 0 ] || exit 1
echo "systemd units: verified ($instance)"
