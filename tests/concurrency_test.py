#!/usr/bin/env python3
"""Runs of the built voxt at the same time, on a real file system.

The host may start a command run while an archive run works, and scheduled
archive runs may overlap. The run lock VOXT.LCK makes them take turns:
  - eight runs started together (four identical archive runs and four command
    runs on disjoint files of another directory) leave the same tree as the
    same runs one after the other: after the first archive run the others
    find nothing new, and the command runs commute with them and with one
    another. Only the order of the owners' blocks in the import file may
    differ, so the blocks are compared as a multiset;
  - a run waits for a live holder only as long as VOXT_LOCK_TIMEOUT allows,
    then stops with exit code 1 and changes nothing;
  - a holder killed with SIGKILL does not block the next run: the kernel
    drops the lock with the process.

Usage: concurrency_test.py PATH/TO/voxt [unittest arguments]
"""

import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
import hosttree  # noqa: E402

VOXT = os.environ.get("VOXT", os.path.join(REPO, "build", "voxt"))
REFUSAL = b"VOXT : une autre execution est en cours (VOXT.LCK), abandon\n"

BODY = ["Line %02d of a bulletin long enough to pass the minimum archive size." % i
        for i in range(1, 13)]
FIRST, COUNT = 1000, 120
ARCHIVE_CATEGORIES = ("NEWS", "BULL", "WX")


def description():
    lines = [
        "init dirmes=./ mail=./mail/ import=import.txt",
        "category NEWS * ARCH/NEWS/ @ NON 6 F6ABC",
        "category BULL * ARCH/BULL/ * NON 6 F6ABC",
        "category WX * ARCH/WX/ @ OUI 6 ZQ9AB",
        "category CMD * ARCH/CMD/ * NON 6 ZQ0XW",
        "checkpoint %d" % FIRST,
    ]
    for i in range(COUNT):
        n = FIRST + i
        cat = ARCHIVE_CATEGORIES[i % len(ARCHIVE_CATEGORIES)]
        lines.append("message %d to=%s from=F6ABC origin=F6ABC title=Bulletin %d of %s"
                     % (n, cat, n, cat))
        lines += BODY + ["end"]
    # The files the command runs act on, each set touched by one run only.
    for name in ("A1.TXT", "A2.TXT", "B1.TXT", "C1.TXT", "C2.TXT", "D1.TXT", "D2.TXT", "E1.TXT"):
        lines.append("file ARCH/CMD/%s date=today-3 time=00:00:00" % name)
        lines += ["Text of %s" % name, "end"]
    return "\n".join(lines) + "\n"


def command_message(*command_lines):
    return ("SP CMD < ZQ0XW\r\nCMD maintenance\r\n"
            + "".join(line + "\r\n" for line in command_lines) + "/EX\r\n").encode()


COMMANDS = {
    "CMD1.TXT": command_message("@D A1.TXT A2.TXT"),
    "CMD2.TXT": command_message("@R B1.TXT B9.TXT"),
    "CMD3.TXT": command_message("@F C1.TXT C2.TXT"),
    "CMD4.TXT": command_message("@R D1.TXT D9.TXT", "@D D2.TXT"),
}

# The eight runs, in the order of the sequential reference.
RUNS = [[], ["CMD1.TXT"], [], ["CMD2.TXT"], [], ["CMD3.TXT"], [], ["CMD4.TXT"]]


def build(dest):
    hosttree.build(description(), dest)
    for name, data in COMMANDS.items():
        with open(os.path.join(dest, name), "wb") as f:
            f.write(data)


def import_blocks(data):
    """The owners' blocks of an import file: '#' line to '/ex' line."""
    blocks = re.findall(rb"#\r\nSP .*?/ex\r\n", data, re.S)
    rest = re.sub(rb"#\r\nSP .*?/ex\r\n", b"", data, flags=re.S)
    return sorted(blocks), rest


def tree(root):
    """Every file under root: its bytes, with the import file as its multiset
    of blocks, and for the archive files their stamp as well (the other files
    bear the time they were written)."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        rel_dir = os.path.relpath(dirpath, root)
        out[rel_dir + "/"] = None
        for name in sorted(filenames):
            rel = os.path.normpath(os.path.join(rel_dir, name))
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                data = f.read()
            if rel == "import.txt":
                data = import_blocks(data)
            stamped = rel.startswith("ARCH/") and not rel.endswith(".IDX")
            out[rel] = (data, int(os.stat(path).st_mtime) if stamped else None)
    return out


def env(timeout):
    e = dict(os.environ)
    e["VOXT_LOCK_TIMEOUT"] = str(timeout)
    return e


def run(cwd, args, timeout=60):
    return subprocess.run([VOXT, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env(timeout), timeout=120)


def lock_is_held(cwd):
    """True while another process holds VOXT.LCK."""
    path = os.path.join(cwd, "VOXT.LCK")
    if not os.path.exists(path):
        return False
    with open(path, "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        fcntl.flock(f, fcntl.LOCK_UN)
    return False


# read(2) by machine, for /proc/PID/syscall.
READ_SYSCALL = {"x86_64": "0", "aarch64": "63", "riscv64": "63", "i686": "3"}


def waiting_on_stdin(pid):
    """True while the process is blocked reading its standard input. Where
    /proc/PID/syscall cannot tell, a short pause stands in for it."""
    number = READ_SYSCALL.get(os.uname().machine)
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        fields = None
    if number is None or fields is None:
        time.sleep(0.5)
        return True
    return len(fields) >= 2 and fields[0] == number and int(fields[1], 16) == 0


class LockCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="voxt-conc-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def fresh(self, name):
        dest = os.path.join(self.tmp, name)
        build(dest)
        return dest

    def start_holder(self, cwd):
        """A run that holds the lock: an archive run with no checkpoint
        waits at the console for a start number, on a pipe kept open."""
        os.remove(os.path.join(cwd, "VOXT.SRV"))
        holder = subprocess.Popen([VOXT], cwd=cwd, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=env(60))
        self.addCleanup(self.reap, holder)
        deadline = time.monotonic() + 30
        # Held, and asking: what it writes before its question (the
        # unfinished-run byte, the spool) is done by then.
        while not (lock_is_held(cwd) and waiting_on_stdin(holder.pid)):
            self.assertIsNone(holder.poll(), "the holder ended early")
            self.assertLess(time.monotonic(), deadline, "the holder never took the lock")
            time.sleep(0.02)
        return holder

    @staticmethod
    def reap(proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        if proc.stdin:
            proc.stdin.close()


class ConcurrentRunsTest(LockCase):
    def test_eight_runs_at_once_equal_the_runs_in_turn(self):
        reference = self.fresh("sequential")
        for args in RUNS:
            proc = run(reference, args)
            self.assertEqual(proc.returncode, 0, (args, proc.stdout[-300:]))
        expected = tree(reference)
        # The fixture does what it is for.
        for cat in ARCHIVE_CATEGORIES:
            self.assertEqual(len([k for k in expected if k.startswith("ARCH/%s/" % cat)]),
                             COUNT // len(ARCHIVE_CATEGORIES) + 2, cat)  # files, index, dir
        self.assertIn("ARCH/CMD/B9.TXT", expected)
        self.assertNotIn("ARCH/CMD/A1.TXT", expected)
        self.assertNotIn("ARCH/CMD/C2.TXT", expected)
        self.assertEqual(len(expected["import.txt"][0][0]), 6)  # two owners of archives, four commands
        self.assertEqual(expected["import.txt"][0][1], b"")

        for round_no in range(3):
            with self.subTest(round=round_no):
                here = self.fresh("together%d" % round_no)
                procs = [subprocess.Popen([VOXT, *args], cwd=here, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          env=env(60))
                         for args in RUNS]
                outs = [p.communicate(timeout=120) for p in procs]
                for args, p, (out, _) in zip(RUNS, procs, outs):
                    self.assertEqual(p.returncode, 0, (args, out[-300:]))
                got = tree(here)
                self.assertEqual(sorted(got), sorted(expected))
                for key in expected:
                    self.assertEqual(got[key], expected[key], key)


class LockHolderTest(LockCase):
    def test_live_holder_makes_the_run_give_up_untouched(self):
        here = self.fresh("live")
        holder = self.start_holder(here)
        before = tree(here)
        t0 = time.monotonic()
        for args in ([], ["CMD1.TXT"]):
            proc = run(here, args, timeout=1)
            self.assertEqual((proc.returncode, proc.stdout), (1, REFUSAL), args)
        self.assertLess(time.monotonic() - t0, 10)
        self.assertEqual(tree(here), before)
        self.assertIsNone(holder.poll())

    def test_holder_killed_with_sigkill_does_not_block_the_next_run(self):
        here = self.fresh("killed")
        holder = self.start_holder(here)
        holder.kill()
        holder.wait()
        self.assertFalse(lock_is_held(here))
        t0 = time.monotonic()
        # A whole wait of 60 s would show that the lock outlived its holder.
        proc = subprocess.run([VOXT], cwd=here, input=b"%d\n" % FIRST,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env(60), timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout[-300:])
        self.assertLess(time.monotonic() - t0, 20)
        self.assertTrue(os.path.exists(os.path.join(here, "ARCH/NEWS/%06d" % FIRST)))
        with open(os.path.join(here, "VOXT.SRV"), "rb") as f:
            self.assertEqual(f.read(), (FIRST + COUNT).to_bytes(4, "little"))


class ShownBeforeWaitingTest(LockCase):
    """Into a pipe the console comes in blocks, but all that a run has to
    show is in the pipe before it waits for an answer."""

    def shown_while_waiting(self, argv, cwd, answer):
        proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=env(60))
        self.addCleanup(self.reap, proc)
        deadline = time.monotonic() + 30
        while not waiting_on_stdin(proc.pid):
            self.assertIsNone(proc.poll(), "the run ended without asking")
            self.assertLess(time.monotonic(), deadline, "the run never asked")
            time.sleep(0.02)
        os.set_blocking(proc.stdout.fileno(), False)
        shown = proc.stdout.read() or b""
        os.set_blocking(proc.stdout.fileno(), True)
        rest, _ = proc.communicate(answer, timeout=120)
        return shown, rest, proc.returncode

    def test_the_question_is_shown_before_the_answer_is_awaited(self):
        here = self.fresh("asked")
        os.remove(os.path.join(here, "VOXT.SRV"))
        shown, rest, rc = self.shown_while_waiting([VOXT], here, b"%d\n" % FIRST)
        self.assertEqual(rc, 0, rest[-300:])
        self.assertIn(b"VOXT version", shown)
        self.assertTrue(shown.endswith(b"Numero du premier message a traiter ?\n"), shown[-200:])
        self.assertTrue(os.path.exists(os.path.join(here, "ARCH/NEWS/%06d" % FIRST)))

        uti = os.path.join(os.path.dirname(VOXT), "voxt_uti")
        shown, rest, rc = self.shown_while_waiting([uti, os.path.join(here, "ARCH", "NEWS"), "NEWS"],
                                                   self.tmp, b"n\n")
        self.assertEqual((rc, rest), (1, b"Programme abandonne\n"))
        self.assertTrue(shown.endswith(b"Confirmez l'execution du programme o/n "), shown[-200:])


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-") and os.path.exists(sys.argv[1]):
        VOXT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
