#!/usr/bin/env python3
"""Archive runs into a directory that keeps no slot order (ext4, xfs, btrfs,
tmpfs): no file is moved for the index, so two runs in a row leave every file
of the first as it was (inode, time, bytes, mode, owner, name) and no owner is
told "moved".

Usage: unordered_test.py PATH/TO/voxt [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test as e2e  # noqa: E402

FAT_MAGIC = "msdos"

CATEGORIES = (e2e.BASE_INIT
              + "category MATH * ARCH/MATH/ * NON 6 ZQ0XW\n"
              + "category ALGEBRA * ARCH/MATH/ ALG NON 2 F6ABC\n")


def messages(numbers):
    out = ""
    for n in numbers:
        to = "ALGEBRA" if n % 2 else "MATH"
        out += ("message %d to=%s from=F6ABC origin=F6ABC title=Note %d on primes\n" % (n, to, n)
                + e2e.body(e2e.LONG_TEXT))
    return out


def snapshot(directory):
    """Every file but the index: what a sysop or a DOS reader relies on."""
    out = {}
    for name in os.listdir(directory):
        if name.upper().endswith(".IDX"):
            continue
        st = os.lstat(os.path.join(directory, name))
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        out[name] = (st.st_ino, st.st_mtime_ns, st.st_mode, st.st_uid, st.st_gid, data)
    return out


class UnorderedDirectoryTest(e2e.HostCase):
    def setUp(self):
        super().setUp()
        fs = subprocess.run(["stat", "-f", "-c", "%T", self.dir], stdout=subprocess.PIPE,
                            text=True).stdout.strip()
        if fs == FAT_MAGIC:
            self.skipTest("the scratch directory is on FAT")

    def run_twice(self):
        self.build(CATEGORIES + "checkpoint 1200\n"
                   + "file ARCH/MATH/notes.txt date=1995-01-15 time=10:30:00\nKept notes.\nend\n"
                   + "file ARCH/MATH/MATH.IDX date=1995-01-15 time=10:30:00\nOld index.\nend\n"
                   + messages([1200, 1201]))
        math = self.path("ARCH/MATH")
        os.chmod(os.path.join(math, "notes.txt"), 0o640)
        if os.geteuid() == 0:
            os.chown(os.path.join(math, "notes.txt"), 1234, 5678)
        before = snapshot(math)
        out1, rc1 = self.run_voxt()
        self.assertEqual(rc1, 0, out1)
        first = snapshot(math)
        import1 = self.read("import.txt")

        # The host receives two more messages; the checkpoint stays as run 1 left it.
        later = tempfile.mkdtemp(prefix="voxt-e2e-")
        self.addCleanup(shutil.rmtree, later, True)
        e2e.hosttree.build(CATEGORIES + messages([1200, 1201, 1202, 1203]), later)
        shutil.copyfile(os.path.join(later, "DIRMES.SYS"), self.path("DIRMES.SYS"))
        shutil.rmtree(self.path("mail"))
        shutil.copytree(os.path.join(later, "mail"), self.path("mail"))
        out2, rc2 = self.run_voxt()
        self.assertEqual(rc2, 0, out2)
        return before, first, snapshot(math), import1, self.read("import.txt"), out1 + out2

    def test_two_runs_leave_the_first_runs_files_as_they_were(self):
        before, first, second, import1, import2, console = self.run_twice()
        self.assertEqual(first["notes.txt"], before["notes.txt"], "the hand file was touched")
        self.assertEqual(len(first), 3, sorted(first))
        self.assertEqual(len(second), 5, sorted(second))
        for name, state in first.items():
            with self.subTest(name):
                self.assertIn(name, second)
                self.assertEqual(second[name], state)
        moved = e2e.text_mode(self.m[15])[:-1]
        self.assertNotIn(moved, e2e.text_mode(import2))
        self.assertNotIn(moved, console)
        self.assertTrue(import2.startswith(import1))
        self.assertEqual([n for n in os.listdir(self.path("ARCH/MATH")) if n.startswith(".~")], [])

    def test_index_lists_the_whole_directory(self):
        _, _, second, _, _, _ = self.run_twice()
        index = e2e.text_mode(self.read("ARCH/MATH/MATH.IDX"))
        names = [line.split(b" ")[0] for line in index.split(b"\n")[3:] if line]
        self.assertEqual(sorted(names), sorted(n.upper().encode() for n in second))


def main():
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        e2e.VOXT = os.path.abspath(sys.argv.pop(1))
    if not os.access(e2e.VOXT, os.X_OK):
        print("unordered_test: no voxt at %s" % e2e.VOXT, file=sys.stderr)
        return 1
    return 0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
