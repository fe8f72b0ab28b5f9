#!/usr/bin/env python3
"""End-to-end tests of the built voxt as a sysop runs it beside a host:
voxt --check, which must change nothing; the run lock and the arguments as
standard error tells them; the console as a log (VOXT_CONSOLE=utf8).

Usage: service_test.py PATH/TO/voxt [unittest arguments]
"""

import fcntl
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
import hosttree  # noqa: E402

VOXT = os.path.join(REPO, "build", "voxt")
DEMO = os.path.join(REPO, "examples", "demo", "host.txt")


def tree_state(root):
    """Every entry under root (root too) in the order the directory lists it,
    with its kind, mode, owner, size, contents and times but the time of the
    last read, which the kernel sets on a read as its mount options say."""
    state = []
    for top, dirs, files in os.walk(root):
        for name in [None] + os.listdir(top):
            path = top if name is None else os.path.join(top, name)
            st = os.lstat(path)
            entry = (os.path.relpath(path, root), st.st_mode, st.st_uid, st.st_gid, st.st_size,
                     st.st_mtime_ns, st.st_ctime_ns, st.st_ino, st.st_nlink)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    entry += (hashlib.sha256(f.read()).hexdigest(),)
            state.append(entry)
    return state


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="voxt-service-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, rel):
        return os.path.join(self.dir, rel)

    def demo(self):
        with open(DEMO) as f:
            hosttree.build(f.read(), self.dir)

    def run_voxt(self, *args, env=None, prefix=()):
        full = dict(os.environ)
        full.pop("VOXT_CONSOLE", None)
        full.update(env or {})
        proc = subprocess.run([*prefix, VOXT, *args], cwd=self.dir, env=full,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        return proc.stdout, proc.stderr.decode(), proc.returncode

    def check(self):
        """voxt --check, with the tree hashed before and after."""
        before = tree_state(self.dir)
        out, err, rc = self.run_voxt("--check")
        self.assertEqual(tree_state(self.dir), before, "voxt --check changed the tree")
        self.assertEqual(err, "")
        return out.decode(), rc


class CheckTest(Scratch):
    def test_demo_host_before_and_after_its_run(self):
        self.demo()
        out, rc = self.check()
        self.assertEqual(rc, 1, out)
        problems = [l for l in out.splitlines() if l.startswith("problem: ")]
        self.assertEqual(problems, [
            "problem: no index ARCH/MATH/MATH.IDX for 3 files; the next archive run that"
            " archives there rebuilds it",
            "problem: no index ARCH/SAT/SAT.IDX for 1 file; the next archive run that archives"
            " there rebuilds it"], out)
        self.assertNotIn("VOXT.LCK", os.listdir(self.dir))
        self.assertEqual(self.run_voxt()[2], 0)
        out, rc = self.check()
        self.assertEqual(rc, 0, out)
        lines = out.splitlines()
        self.assertEqual(lines[0], "voxt --check of the host in " + self.dir)
        for line in ("VOXT585.MSG: 57 texts",
                     "INIT.SRV: message directory ./DIRMES.SYS, mail directory ./mail/,"
                     " import file import.txt",
                     "VOXT585.PAR: 6 categories",
                     "  index MATH.IDX lists exactly the directory",
                     "category 5 (ALL * DEL, owner F6ABC): marks its messages in ./DIRMES.SYS,"
                     " archives nothing",
                     "mail directory ./mail/: mail0 to mail9 present",
                     "checkpoint VOXT.SRV: 1212; the host's last message: 1211; 0 messages wait",
                     "unfinished: nothing",
                     "sound: nothing to fix"):
            self.assertIn(line, lines)
        self.assertTrue(any(l.startswith("category 1 (MATH * NON, owner ZQ0XW): ARCH/MATH/:"
                                         " 3 files of 500, writable; volume ") for l in lines), out)

    def test_three_problems_each_with_its_fix(self):
        self.demo()
        self.assertEqual(self.run_voxt()[2], 0)
        # A directory whose parent is missing, an index that lists a file
        # gone, a checkpoint lost.
        with open(self.path("VOXT585.PAR"), "rb") as f:
            par = f.read()
        with open(self.path("VOXT585.PAR"), "wb") as f:
            f.write(par.replace(b"ARCH/NEWS/", b"GONE/NEWS/"))
        os.remove(self.path("ARCH/MATH/PRIMES.TXT"))
        os.remove(self.path("VOXT.SRV"))
        out, rc = self.check()
        self.assertEqual(rc, 1, out)
        problems = [l for l in out.splitlines() if l.startswith("problem: ")]
        self.assertEqual(problems, [
            "problem: the index ARCH/MATH/MATH.IDX does not list exactly the directory (0 files"
            " not listed, 1 name of no file: PRIMES.TXT); the next archive run that archives"
            " there rebuilds it",
            "problem: no archive can be made in GONE/NEWS/: the server makes the category's own"
            " directory, not its parent GONE/; make it: mkdir -p 'GONE/'",
            "problem: no checkpoint VOXT.SRV: the run asks on the console for the first message"
            " number, and starts from 1 when no one answers; run voxt once by hand"], out)
        self.assertEqual(out.splitlines()[-1], "3 problems, each above with its fix")

    def test_configuration_errors_and_leftovers(self):
        self.demo()
        self.assertEqual(self.run_voxt()[2], 0)
        with open(self.path("VOXT585.PAR"), "ab") as f:
            f.write(b"QSL * ARCH/QSL * NON 6 ZQ0XW\r\n")
        for name in ("VOXT.SPL", "VOXTIDX.PND"):
            with open(self.path(name), "wb") as f:
                f.write(b"")
        out, rc = self.check()
        self.assertEqual(rc, 1, out)
        lines = out.splitlines()
        self.assertIn("problem: VOXT585.PAR line 8: directory 'ARCH/QSL' does not end with '/':"
                      " file names are joined to it as written and land beside it; write"
                      " 'ARCH/QSL/'; see voxt585.par(5)", lines)
        self.assertTrue(any(l.startswith("unfinished: VOXT.SPL of an archive run cut short")
                            for l in lines), out)
        self.assertTrue(any(l.startswith("unfinished: VOXTIDX.PND") for l in lines), out)
        # A file that stops every run stops the check there, and says why.
        with open(self.path("VOXT585.PAR"), "wb") as f:
            f.write(b"MATH * ARCH/MATH/ * PEUTETRE 6 ZQ0XW\r\n")
        out, rc = self.check()
        self.assertEqual(rc, 1, out)
        self.assertIn("problem: VOXT585.PAR line 1: unknown mode 'PEUTETRE' (OUI, NON or DEL);"
                      " see voxt585.par(5)", out.splitlines())


class StandardErrorTest(Scratch):
    def setUp(self):
        super().setUp()
        self.demo()

    def test_held_lock_names_its_holder_and_the_wait(self):
        lock = os.open(self.path("VOXT.LCK"), os.O_RDWR | os.O_CREAT, 0o644)
        self.addCleanup(os.close, lock)
        fcntl.flock(lock, fcntl.LOCK_EX)
        out, err, rc = self.run_voxt(env={"VOXT_LOCK_TIMEOUT": "1"})
        full = self.path("VOXT.LCK")
        self.assertEqual((out, rc), (b"VOXT : une autre execution est en cours (VOXT.LCK),"
                                     b" abandon\n", 1))
        self.assertEqual(err, (
            "voxt: VOXT.LCK (%s) is held by process %d; waiting up to 1 seconds for it to end\n"
            "voxt: VOXT.LCK (%s) still held by process %d after 1 seconds; nothing done, the"
            " next run takes the work up (VOXT_LOCK_TIMEOUT sets the wait); see voxt(1)\n")
            % (full, os.getpid(), full, os.getpid()))

    def test_lock_the_user_may_not_make_is_no_other_run(self):
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("running as root without setpriv")
            prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
            os.chmod(self.dir, 0o755)
        else:
            prefix = ()
            os.chmod(self.dir, 0o555)
            self.addCleanup(os.chmod, self.dir, 0o755)
        out, err, rc = self.run_voxt(prefix=prefix)
        self.assertEqual((out, rc), (b"VOXT : une autre execution est en cours (VOXT.LCK),"
                                     b" abandon\n", 1))
        self.assertEqual(err, "voxt: cannot create or open the run lock VOXT.LCK (%s):"
                              " Permission denied; no other run holds it: voxt must run as a"
                              " user that may write the host's system directory; see voxt(1)\n"
                              % self.path("VOXT.LCK"))

    def test_arguments_run_as_before_and_say_what_was_understood(self):
        defaults = ("; archive run with the defaults (no trace, minimum size 500); the options"
                    " are D and F SIZE, in capitals; see voxt(1)\n")
        rows = [
            (("f", "800"), b"500", "voxt: 'f 800' is not an option" + defaults),
            (("F", "800", "extra"), b"500",
             "voxt: 'F 800 extra': 3 arguments are never an option" + defaults),
            (("F", "100000"), b"-31072",
             "voxt: 'F 100000' read as minimum size -31072 (the size is a 16-bit number, -32768"
             " to 32767): no archive is dropped for its size; see voxt(1)\n"),
        ]
        for args, size, err_want in rows:
            with self.subTest(args=args):
                shutil.rmtree(self.dir)
                self.demo()
                out, err, rc = self.run_voxt(*args)
                self.assertEqual((rc, err), (0, err_want))
                self.assertIn(b"Taille MINIMUM des fichiers  archives : " + size + b"\n", out)

    def test_parameter_mistake_names_its_line(self):
        with open(self.path("VOXT585.PAR"), "wb") as f:
            f.write(b"# categories\r\nMATH * ARCH/MATH/ * NON 6 ZQ0XW\r\n"
                    b"WX * ARCH/WX/ * PEUTETRE 1 VOID\r\n")
        out, err, rc = self.run_voxt()
        self.assertEqual(rc, 1)
        self.assertTrue(out.endswith(b"WX * ARCH/WX/ * PEUTETRE 1 VOID\n"
                                     + hosttree_text(57 - 57 + 8)), out)
        self.assertEqual(err, "voxt: VOXT585.PAR line 3: unknown mode 'PEUTETRE' (OUI, NON or"
                              " DEL); see voxt585.par(5)\n")


def hosttree_text(slot):
    """Text slot of the delivered catalogue, as the console shows it."""
    with open(os.path.join(REPO, "data", "VOXT585.MSG"), "rb") as f:
        texts = [l for l in f.read().split(b"\n") if not l.startswith(b"#")]
    return texts[slot].replace(b"\r", b"") + b"\n"


class ConsoleTest(Scratch):
    def test_console_as_a_log(self):
        self.demo()
        plain, _, rc = self.run_voxt()
        self.assertEqual(rc, 0)
        self.assertIn(b"Traitement du bid n\xf8 1200\r", plain)
        shutil.rmtree(self.dir)
        self.demo()
        log, err, rc = self.run_voxt(env={"VOXT_CONSOLE": "utf8"})
        self.assertEqual((rc, err), (0, ""))
        self.assertNotIn(b"\r", log)
        self.assertEqual(log, plain.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
                         .decode("cp437").encode("utf-8"))
        self.assertIn("Traitement du bid n\u00b0 1200\n", log.decode("utf-8"))


def main():
    global VOXT
    if len(sys.argv) > 1 and os.path.sep in sys.argv[1]:
        VOXT = os.path.abspath(sys.argv.pop(1))
    if not os.access(VOXT, os.X_OK):
        print("service_test: no program at %s" % VOXT, file=sys.stderr)
        return 1
    return 0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
