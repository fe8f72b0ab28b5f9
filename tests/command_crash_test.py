#!/usr/bin/env python3
"""A command run of the built voxt killed with SIGKILL at random moments.

Each trial copies a host whose category MATH holds 400 server files, starts
the command run of an owner's message that deletes, joins, moves into the
owner's other category KEPS and renames, kills it after a random delay
between 0 and the time a clean run takes, checks the disk, then runs the
owner's message without commands (the next run finishes the killed one) and
checks the disk again. The random generator has a fixed seed.

After the kill: no file under a final name is cut (a moved file is whole or
absent, a renamed one under one of its names).
After the rerun:
  - every file is where one uncut run or none would leave it, whole, once:
    a join target holds its own text and its first sources, in order, and
    exactly those sources are gone; a moved file is in one of the two
    directories, with its date and time; a renamed file under one name;
  - every join target carries the server's stamp;
  - no work file (.XDI), temporary file or command record is left;
  - both indexes are what a rebuild of their directories writes.

Usage: command_crash_test.py PATH/TO/voxt [--trials N] [--seed S]
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import crash_test  # noqa: E402  (the listing of a tree, the trials' summary)
import e2e_test  # noqa: E402  (the catalogue, hosttree and the index a rebuild writes)

FILES = 400
DELETED = ["F%04d.TXT" % i for i in range(0, 40)]
JOINS = [["F%04d.TXT" % (100 + 5 * j + k) for k in range(5)] for j in range(10)]
MOVED = ["F%04d.TXT" % i for i in range(200, 220)]
# New names that sort where the old ones did: the update keeps a renamed
# file in its old line's place.
RENAMED = [("F%04d.TXT" % i, "F%04d.LST" % i) for i in range(300, 320)]


def description():
    text = (e2e_test.BASE_INIT
            + "category MATH * ARCH/MATH/ * NON 0 ZQ0XW\n"
            + "category KEPS * ARCH/KEPS/ KEPS NON 0 ZQ0XW\n"
            + "dir ARCH/KEPS\n"
            + "file ARCH/KEPS/A.TXT date=1996-02-03 time=09:00:00\n"
            + e2e_test.body(["Hand file A"]))
    for i in range(FILES):
        lines = ["Subject of file %d" % i] + ["%04d " % i + "x" * 70] * (200 + i % 50)
        text += ("file ARCH/MATH/F%04d.TXT date=1995-%02d-%02d time=00:00:00\n"
                 % (i, 1 + i % 12, 1 + i % 28) + e2e_test.body(lines))
    return text


def commands():
    lines = ["SP VOXT DE ZQ0XW", "MATH maintenance"]
    for k in range(0, len(DELETED), 5):
        lines.append("@D " + " ".join(DELETED[k:k + 5]))
    for group in JOINS:
        lines.append("@F " + " ".join(group))
    for name in MOVED:
        lines.append("@M %s ARCH/KEPS/%s" % (name, name))
    for old, new in RENAMED:
        lines.append("@R %s %s" % (old, new))
    lines.append("/EX")
    return e2e_test.dos(("\n".join(lines) + "\n").encode())


def time_of_day(path):
    st = time.localtime(os.stat(path).st_mtime)
    return st.tm_hour, st.tm_min, st.tm_sec


class Crash:
    def __init__(self, voxt, work):
        self.voxt = voxt
        self.work = work
        self.base = os.path.join(work, "base")
        e2e_test.hosttree.build(description(), self.base)
        self.m = e2e_test.load_catalogue()
        for d in ("ARCH/MATH", "ARCH/KEPS"):
            name = os.path.basename(d) + ".IDX"
            with open(os.path.join(self.base, d, name), "wb") as f:
                f.write(e2e_test.rebuilt_index(self.m, os.path.join(self.base, d)))
        with open(os.path.join(self.base, "CMD.TXT"), "wb") as f:
            f.write(commands())
        with open(os.path.join(self.base, "OWNER.TXT"), "wb") as f:
            f.write(e2e_test.dos(b"SP VOXT DE ZQ0XW\nMATH\n/EX\n"))
        self.old = crash_test.files_of(self.base)
        self.stamps = {n: os.stat(os.path.join(self.base, "ARCH/MATH", n)).st_mtime for n in MOVED}
        self.times = []
        for k in range(3):
            here = self.copy("clean%d" % k)
            t0 = time.monotonic()
            proc = self.run(here, "CMD.TXT")
            self.times.append(time.monotonic() - t0)
            if proc.returncode != 0:
                raise SystemExit("command_crash_test: the clean run failed: %r" % proc.stdout[-300:])
        problems = self.after_rerun(os.path.join(work, "clean0"))
        clean = crash_test.files_of(os.path.join(work, "clean0"))
        if problems or any(os.path.join("ARCH/MATH", n) in clean for n in DELETED + MOVED):
            raise SystemExit("command_crash_test: the clean run is wrong: %s" % problems[:5])

    def copy(self, name):
        dest = os.path.join(self.work, name)
        shutil.rmtree(dest, ignore_errors=True)
        shutil.copytree(self.base, dest)
        return dest

    def run(self, cwd, message):
        return subprocess.run([self.voxt, message], cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

    def original(self, name):
        return self.old[os.path.join("ARCH/MATH", name)]

    def after_kill(self, here):
        problems = []
        files = crash_test.files_of(here)
        for name in MOVED:
            got = files.get(os.path.join("ARCH/KEPS", name))
            if got is not None and got != self.original(name):
                problems.append("ARCH/KEPS/%s is cut" % name)
        for old, new in RENAMED:
            if (os.path.join("ARCH/MATH", old) in files) == (os.path.join("ARCH/MATH", new) in files):
                problems.append("%s / %s: not under one name" % (old, new))
        return problems

    def after_rerun(self, here):
        problems = []
        files = crash_test.files_of(here)
        math = lambda n: os.path.join("ARCH/MATH", n)  # noqa: E731
        for name in DELETED:
            if math(name) in files and files[math(name)] != self.original(name):
                problems.append("%s changed" % name)
        for group in JOINS:
            target, sources = group[0], group[1:]
            got = files.get(math(target))
            whole = [self.original(target) + b"".join(self.original(s) for s in sources[:j])
                     for j in range(len(sources) + 1)]
            if got not in whole:
                problems.append("%s holds %d bytes, no whole join" % (target, len(got or b"")))
                continue
            j = whole.index(got)
            for k, s in enumerate(sources):
                there = math(s) in files
                if there != (k >= j):
                    problems.append("%s %s after a join of %d sources" % (s, "kept" if there else "lost", j))
                elif there and files[math(s)] != self.original(s):
                    problems.append("%s changed" % s)
            if time_of_day(os.path.join(here, math(target))) != (0, 0, 0):
                problems.append("%s lost the server's stamp" % target)
        for name in MOVED:
            here_ = files.get(math(name))
            there = files.get(os.path.join("ARCH/KEPS", name))
            if (here_ is None) == (there is None):
                problems.append("%s: %s" % (name, "in both directories" if here_ else "lost"))
            elif (here_ or there) != self.original(name):
                problems.append("%s changed in its move" % name)
            elif there is not None and os.stat(os.path.join(here, "ARCH/KEPS", name)).st_mtime != self.stamps[name]:
                problems.append("ARCH/KEPS/%s lost its date and time" % name)
        for old, new in RENAMED:
            got = [files.get(math(old)), files.get(math(new))]
            if got.count(None) != 1 or self.original(old) not in got:
                problems.append("%s / %s: not once under one name" % (old, new))
        for rel in files:
            leaf = os.path.basename(rel)
            if leaf.startswith(".~voxt") or leaf.upper().endswith(".XDI") or leaf.upper() == "TEMP.$$$":
                problems.append("%s left behind" % rel)
        for d in ("ARCH/MATH", "ARCH/KEPS"):
            index = os.path.join(d, os.path.basename(d) + ".IDX")
            if files.get(index) != e2e_test.rebuilt_index(self.m, os.path.join(here, d)):
                problems.append("%s is not what a rebuild writes" % index)
        return problems

    def trial(self, n, delay):
        here = self.copy("trial")
        proc = subprocess.Popen([self.voxt, "CMD.TXT"], cwd=here, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        killed = proc.poll() is None
        if killed:
            proc.send_signal(signal.SIGKILL)
        proc.wait()
        problems = ["after the kill: " + p for p in self.after_kill(here)]
        rerun = self.run(here, "OWNER.TXT")
        if rerun.returncode != 0:
            problems.append("the rerun ended with %d" % rerun.returncode)
        problems += ["after the rerun: " + p for p in self.after_rerun(here)]
        return killed, ["trial %d (kill after %.3f s): %s" % (n, delay, p) for p in problems]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("voxt")
    ap.add_argument("--trials", type=int, default=40)
    ap.add_argument("--seed", type=int, default=585)
    args = ap.parse_args()
    voxt = os.path.abspath(args.voxt)
    work = tempfile.mkdtemp(prefix="voxt-cmdcrash-")
    try:
        crash = Crash(voxt, work)
        span = statistics.median(crash.times)
        print("clean command run: %.3f s (median of %s)"
              % (span, ", ".join("%.3f" % t for t in crash.times)))
        rng = random.Random(args.seed)
        problems, killed = [], 0
        t0 = time.monotonic()
        for n in range(args.trials):
            was_killed, found = crash.trial(n, rng.uniform(0, span))
            killed += was_killed
            problems += found
        return crash_test.report_trials(problems, args.trials, killed, time.monotonic() - t0)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
