#!/usr/bin/env python3
"""An error injected at every position of every system call of a run.

A clean run of the built voxt under strace gives, for each system call kind,
how many calls the run makes. Then, for each kind, each position N and each
error of ENOSPC, EIO, EACCES, EINTR and EAGAIN, a fresh copy of the host
tree gets one run with that call failing
(strace -e inject=KIND:error=ERR:when=N), then two clean runs. Checked:

  - after the two clean runs the tree is the clean run's: every archive file
    there with its bytes and the server's stamp, none twice (no NAME.1 of a
    NON archive), every index, the checkpoint, DIRMES.SYS with its marks,
    every line of the owners' reports exactly once (besides the lines that
    tell of a stop), no spool, no pending index, no temporary file;
  - a faulted run that exits 0 has done the whole work: the tree right after
    it is already the clean run's. Otherwise its exit status is nonzero.

The archive run works on a host of two categories named by title and by
number (the second one's owner VOID, its directory made by the run), a DEL
category, an old archive the purge deletes, a message the host removed and
one too small to keep. The command run deletes, joins, moves and renames in
a category's directory (made, with its index, by an archive run before the
sweep); its two clean runs are archive runs (which finish a
killed command run), and it is checked that no file's text is lost, that
each command's file is under one of its names, and that the index lists the
directory once the index is no longer pending.

Usage: strace_sweep.py PATH/TO/voxt [--sample N] [--jobs J] [--runs archive,command]
                       [--verbose] [--skip REASON]
  --sample N   every Nth position of each kind only, the error turning with
               it (the ctest); without it, every position with every error.
  --verbose    the call counts, and every break rather than the first 40.
Prints the figures; exits 1 on any break, 77 when strace is not usable.
"""

import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
import hosttree  # noqa: E402

ERRORS = ["ENOSPC", "EIO", "EACCES", "EINTR", "EAGAIN"]
# Calls whose failure ends no run of ours in a way worth a look: the start of
# the process itself and its end.
SKIPPED = {"execve", "exit_group", "exit"}
# Lines of the owners' reports that tell of a stop, not of work done: a
# faulted run may add them.
NOTICE = re.compile(rb"Arret sur erreur temporaire|Index non refait|^\S+\.IDX +Echec :"
                    rb"|Positionnement impossible|Effacement impossible")
RUN_TIMEOUT = 60
# The command run: the names whose report line tells of a change to a file
# (a join that stops at a source leaves the later ones untold but unjoined).
TOLD_BY = {
    "D.TXT": [b"D.TXT"],
    "T.TXT": [b"T.TXT", b"A.TXT", b"B.TXT"],
    "A.TXT": [b"T.TXT", b"A.TXT"],
    "B.TXT": [b"T.TXT", b"A.TXT", b"B.TXT"],
    "M.TXT": [b"M.TXT", b"ARCH/OUT/M.TXT"],
    "R.TXT": [b"R.TXT"],
    "R2.TXT": [b"R.TXT"],
}

LONG = ["Line %02d of a text long enough to be kept by the archive run." % i
        for i in range(12)]


def body(lines):
    return "".join(line + "\n" for line in lines) + "end\n"


ARCHIVE_HOST = (
    "init dirmes=./ mail=./mail/ import=import.txt\n"
    "category MATH * ARCH/MATH/ * NON 6 ZQ0XW\n"
    "category WX * ARCH/WX/ @ NON 1 VOID\n"
    "category SALE * ARCH/SALE/ FORSALE DEL 0 F6BBB\n"
    "checkpoint 100\n"
    "dir ARCH\n"
    "file ARCH/MATH/OLD.TXT date=2020-01-01 time=00:00:00\nold archive\nend\n"
    "file import.txt\n#\nSP F6ZZZ \nearlier\n/ex\nend\n"
    "message 99 to=MATH from=F6ABC origin=F6ABC title=Below the checkpoint\n" + body(LONG) +
    "message 100 to=MATH from=F6ABC origin=F6ABC title=Primes.txt the first primes\n"
    + body(LONG) +
    "message 101 to=WX from=F5QRP origin=F5QRP title=Gale warning\n" + body(LONG) +
    "message 102 to=MATH from=F6ABC origin=F6ABC nofile title=Removed by the host\n"
    "message 103 to=SALE from=F6ABC origin=F6ABC title=forsale old rig\n" + body(LONG) +
    "message 104 to=MATH from=F6ABC origin=F6ABC title=Tiny\nok\nend\n"
    "message 105 to=MATH from=F6ABC origin=F6ABC title=Squares.txt the first squares\n"
    + body(LONG)
)

COMMAND_HOST = (
    "init dirmes=./ mail=./mail/ import=import.txt\n"
    "category CMD * ARCH/CMD/ * NON 0 F6AAA\n"
    "category OUT * ARCH/OUT/ * NON 0 F6AAA\n"
    "checkpoint 100\n"
    "dir ARCH/OUT\n"
    "message 100 to=CMD from=F6ABC origin=F6ABC title=Archived before\n" + body(LONG)
    + "message 101 to=OUT from=F6ABC origin=F6ABC title=Archived before too\n" + body(LONG)
    + "".join("file ARCH/CMD/%s date=2024-07-14 time=00:00:00\nSubject of %s\n%s\nend\n"
              % (n, n, n[0] * 50) for n in ("T.TXT", "A.TXT", "B.TXT", "D.TXT", "M.TXT", "R.TXT"))
    + "file msg.txt\nSP VOXT < F6AAA\nCMD maintenance\n@D D.TXT\n@F T.TXT A.TXT B.TXT\n"
    "@M M.TXT ARCH/OUT/M.TXT\n@R R.TXT R2.TXT\n/EX\nend\n"
)


class Run:
    def __init__(self, name, host, args):
        self.name = name
        self.host = host
        self.args = args


RUNS = {
    "archive": Run("archive", ARCHIVE_HOST, ["F", "40"]),
    "command": Run("command", COMMAND_HOST, ["msg.txt"]),
}


def env():
    e = dict(os.environ)
    e["VOXT_LOCK_TIMEOUT"] = "2"
    e.pop("VOXT_CONSOLE", None)
    return e


def run_voxt(voxt, cwd, args, inject=None):
    cmd = [voxt] + args
    if inject:
        kind, err, n = inject
        cmd = ["strace", "-qq", "-f", "-o", "/dev/null", "-e", "trace=" + kind,
               "-e", "inject=%s:error=%s:when=%d" % (kind, err, n)] + cmd
    # A session of its own: a run that hangs goes with strace and all it
    # started, rather than living on traced by no one.
    p = subprocess.Popen(cmd, cwd=cwd, env=env(), stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         start_new_session=True)
    try:
        _, err = p.communicate(timeout=RUN_TIMEOUT)
        return p.returncode, err
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return "timeout", b""


def snapshot(root):
    """Every file by its path: bytes and local time of day of its stamp."""
    out = {}
    for d, dirs, files in os.walk(root):
        for f in files:
            path = os.path.join(d, f)
            rel = os.path.relpath(path, root)
            if rel == "VOXT.LCK":
                continue
            st = os.lstat(path)
            with open(path, "rb") as fh:
                data = fh.read()
            t = time.localtime(st.st_mtime)
            out[rel] = (data, (t.tm_hour, t.tm_min, t.tm_sec))
    return out


def report_lines(import_bytes, old):
    """The lines of the owners' blocks after the old ones, counted."""
    lines = collections.Counter()
    text = import_bytes[len(old):] if import_bytes.startswith(old) else import_bytes
    head = 0
    for line in text.split(b"\r\n"):
        if line == b"#":
            head = 5  # "#", SP, the title, message 48, the empty line
        if head:
            head -= 1
            continue
        if line and line != b"/ex":
            lines[line] += 1
    return lines


class Sweep:
    def __init__(self, voxt, run, work):
        self.voxt = voxt
        self.run = run
        self.work = work
        self.seed = os.path.join(work, run.name + "-seed")
        hosttree.build(run.host, self.seed)
        if run.name == "command":
            # Its directories and their indexes, as an archive run left them.
            rc, err = run_voxt(voxt, self.seed, ["F", "40"])
            if rc != 0:
                raise SystemExit("strace_sweep: the archive run that makes the command "
                                 "run's host ended with %s: %s" % (rc, err.decode(errors="replace")))
        self.old_import = self.read(self.seed, "import.txt")
        clean = self.copy("clean")
        rc, err = run_voxt(voxt, clean, run.args)
        if rc != 0:
            raise SystemExit("strace_sweep: the clean %s run ended with %s: %s"
                             % (run.name, rc, err.decode(errors="replace")))
        if run.name == "command":
            # Its clean runs after it are archive runs: the reference is the
            # state after them.
            for _ in range(2):
                run_voxt(voxt, clean, ["F", "40"])
        self.clean = snapshot(clean)
        self.clean_lines = report_lines(self.clean.get("import.txt", (b"", 0))[0],
                                        self.old_import)
        self.counts = self.count_calls()

    @staticmethod
    def read(root, rel):
        try:
            with open(os.path.join(root, rel), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def copy(self, name):
        dest = os.path.join(self.work, self.run.name + "-" + name)
        shutil.rmtree(dest, ignore_errors=True)
        shutil.copytree(self.seed, dest, symlinks=True)
        return dest

    def count_calls(self):
        tree = self.copy("count")
        log = os.path.join(self.work, self.run.name + ".strace")
        subprocess.run(["strace", "-qq", "-f", "-o", log, self.voxt] + self.run.args,
                       cwd=tree, env=env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=RUN_TIMEOUT, check=False)
        counts = collections.Counter()
        with open(log, errors="replace") as f:
            for line in f:
                m = re.match(r"(?:\d+\s+)?([a-z_0-9]+)\(", line)
                if m and m.group(1) not in SKIPPED:
                    counts[m.group(1)] += 1
        shutil.rmtree(tree, ignore_errors=True)
        return counts

    # ---- the checks --------------------------------------------------------

    def problems(self, now, rc_ok=True):
        """What differs from the clean run's tree."""
        out = []
        clean = self.clean
        for rel, (data, stamp) in clean.items():
            if rel == "import.txt":
                continue
            if rel not in now:
                out.append(rel + " is missing")
            elif now[rel][0] != data:
                out.append(rel + " differs from the clean run's")
            elif rel.startswith("ARCH/") and not rel.endswith(".IDX") and now[rel][1] != stamp:
                out.append(rel + " has another stamp")
        for rel in now:
            if rel not in clean and rel != "import.txt":
                out.append(rel + " is there, not in the clean run")
        lines = report_lines(now.get("import.txt", (b"", 0))[0], self.old_import)
        for line, n in self.clean_lines.items():
            if lines[line] != n:
                out.append("report line %r %d times" % (line[:60], lines[line]))
        for line, n in lines.items():
            if line not in self.clean_lines and not NOTICE.search(line):
                out.append("report line %r not in the clean run's" % line[:60])
        if not now.get("import.txt", (b"", 0))[0].startswith(self.old_import):
            out.append("import.txt lost its earlier block")
        return out

    def command_problems(self, now):
        """After the faulted command run and its two clean archive runs: no
        text lost, each file under one of its names, the index true."""
        out = []
        seed = snapshot(self.seed)
        d = "ARCH/CMD/"
        text = {n: seed[d + n][0] for n in ("T.TXT", "A.TXT", "B.TXT", "D.TXT", "M.TXT", "R.TXT")}
        t = now.get(d + "T.TXT", (b"", 0))[0]
        if t not in (text["T.TXT"], text["T.TXT"] + text["A.TXT"],
                     text["T.TXT"] + text["A.TXT"] + text["B.TXT"], text["T.TXT"] + text["B.TXT"]):
            out.append("T.TXT holds %d bytes of no join" % len(t))
        for src in ("A.TXT", "B.TXT"):
            if d + src not in now and text[src] not in t:
                out.append(src + " was lost")
        if d + "D.TXT" in now and now[d + "D.TXT"][0] != text["D.TXT"]:
            out.append("D.TXT changed")
        # A move whose source could not be deleted leaves two whole copies.
        moved = [p for p in (d + "M.TXT", "ARCH/OUT/M.TXT") if p in now]
        if not moved or any(now[p][0] != text["M.TXT"] for p in moved):
            out.append("M.TXT is not whole: %s" % moved)
        renamed = [p for p in (d + "R.TXT", d + "R2.TXT") if p in now]
        if len(renamed) != 1 or now[renamed[0]][0] != text["R.TXT"]:
            out.append("R.TXT is not whole under one name: %s" % renamed)
        for rel in now:
            base = os.path.basename(rel)
            if base.startswith(".~voxt") or base == "temp.$$$" or base.endswith(".XDI"):
                out.append(rel + " is left")
        if "VOXTIDX.PND" in now:
            out.append("an index is still pending")
        for dir_, idx in ((d, d + "CMD.IDX"), ("ARCH/OUT/", "ARCH/OUT/OUT.IDX")):
            files = {os.path.basename(p) for p in now
                     if p.startswith(dir_) and "/" not in p[len(dir_):] and not p.endswith(".IDX")}
            if idx not in now:
                if files and dir_ == d:
                    out.append(idx + " is missing")
                continue
            listed = set()
            for line in now[idx][0].split(b"\r\n")[3:]:
                if line:
                    listed.add(line.split(b" ")[0].decode(errors="replace"))
            if listed != files:
                out.append("%s lists %s, the directory holds %s"
                           % (idx, sorted(listed), sorted(files)))
        return out

    def one(self, kind, err, n):
        tree = self.copy("%s-%s-%d" % (kind, err, n))
        try:
            rc, _ = run_voxt(self.voxt, tree, self.run.args, (kind, err, n))
            found = []
            if rc == "timeout":
                found.append("the faulted run did not end")
            after_fault = snapshot(tree)
            if self.run.name == "archive":
                if rc == 0:
                    found += ["exit 0, but " + p for p in self.problems(after_fault)]
                reruns = [run_voxt(self.voxt, tree, self.run.args)[0] for _ in range(2)]
                if reruns[-1] != 0:
                    found.append("the second clean run ended with %s" % reruns[-1])
                found += self.problems(snapshot(tree))
            else:
                reruns = [run_voxt(self.voxt, tree, ["F", "40"])[0] for _ in range(2)]
                if reruns[-1] != 0:
                    found.append("the second clean run ended with %s" % reruns[-1])
                final = snapshot(tree)
                found += self.command_problems(final)
                if rc == 0:
                    # Finished, or every command it could not do told to the
                    # owner: then only the files it told of may differ (and
                    # the indexes, which follow the files).
                    told = after_fault.get("import.txt", (b"", 0))[0][len(self.old_import):]
                    for p in self.problems(final):
                        path = p.split(" ")[0]
                        if "report line" in p or path.endswith(".IDX"):
                            continue
                        if not any(re.search(rb"^" + re.escape(n) + rb" .*", told, re.M)
                                   for n in TOLD_BY.get(os.path.basename(path), [])):
                            found.append("exit 0, but " + p + " (not told)")
            return rc, found
        finally:
            shutil.rmtree(tree, ignore_errors=True)

    def points(self, sample):
        out = []
        turn = 0
        for kind in sorted(self.counts):
            for n in range(1, self.counts[kind] + 1):
                if sample:
                    if (n - 1) % sample:
                        continue
                    out.append((kind, ERRORS[turn % len(ERRORS)], n))
                    turn += 1
                else:
                    out.extend((kind, err, n) for err in ERRORS)
        return out


def strace_usable():
    if not shutil.which("strace"):
        return "strace is not installed"
    p = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "inject=getpid:error=EIO:when=1",
                        "true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    if p.returncode != 0:
        return "strace cannot trace here: " + p.stderr.decode(errors="replace").strip()
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("voxt")
    ap.add_argument("--sample", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=max(1, min(4, (os.cpu_count() or 2) // 2)))
    ap.add_argument("--runs", default="archive,command")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--skip", metavar="REASON", help="skip the sweep (77), saying why")
    a = ap.parse_args()
    why = a.skip or strace_usable()
    if why:
        print("strace_sweep: skipped: " + why)
        return 77
    voxt = os.path.abspath(a.voxt)
    work = tempfile.mkdtemp(prefix="voxt-strace-")
    broken_total = 0
    try:
        for name in a.runs.split(","):
            sweep = Sweep(voxt, RUNS[name], work)
            points = sweep.points(a.sample)
            start = time.time()
            results = {}
            with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
                futures = {pool.submit(sweep.one, *p): p for p in points}
                for f in concurrent.futures.as_completed(futures):
                    results[futures[f]] = f.result()
            nonzero = sum(1 for rc, _ in results.values() if rc != 0)
            broken = {p: r for p, r in results.items() if r[1]}
            by_kind = collections.Counter(p[0] for p in broken)
            print("strace_sweep: %s run: %d calls of %d kinds; %d faulted runs (%s), "
                  "each then 2 clean runs; %d exited nonzero; %d broke an invariant; %.0f s"
                  % (name, sum(sweep.counts.values()), len(sweep.counts), len(points),
                     "every %dth position" % a.sample if a.sample else "every position, 5 errors",
                     nonzero, len(broken), time.time() - start))
            if a.verbose:
                print("  calls: " + ", ".join("%s %d" % kv for kv in sorted(sweep.counts.items())))
            for kind, k in sorted(by_kind.items()):
                print("  %s: %d" % (kind, k))
            shown = 0
            for p in sorted(broken):
                if shown >= (1000 if a.verbose else 40):
                    break
                shown += 1
                rc, found = broken[p]
                print("  BREAK %s:error=%s:when=%d (exit %s): %s"
                      % (p[0], p[1], p[2], rc, "; ".join(found[:4])))
            broken_total += len(broken)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if broken_total else 0


if __name__ == "__main__":
    sys.exit(main())
