#!/usr/bin/env python3
"""End-to-end tests of what a sysop sees of the built programs beside what the
host reads: --help and --version, and the lines on standard error that say
why a run stopped or did nothing. Standard output and exit codes stay those
of the host's runs.

Usage: e2e_cli_test.py PATH/TO/voxt PATH/TO/voxt_uti [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
sys.path.insert(0, os.path.join(REPO, "tests"))
import hosttree  # noqa: E402
from e2e_test import BASE_INIT, ONE_CATEGORY, LONG_TEXT, body, cfmt, load_catalogue  # noqa: E402

VOXT = os.path.join(REPO, "build", "voxt")
UTI = os.path.join(REPO, "build", "voxt_uti")

ENOENT = "No such file or directory"
EISDIR = "Is a directory"


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="voxt-cli-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.m = load_catalogue()

    def path(self, rel):
        return os.path.join(self.dir, rel)

    def run_prog(self, prog, *args, stdin=b""):
        proc = subprocess.run([prog, *args], cwd=self.dir, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return proc.stdout, proc.stderr.decode(), proc.returncode


class HelpTest(Scratch):
    def test_help_and_version_on_standard_output(self):
        rows = [(VOXT, "--help", b"Usage: voxt "), (VOXT, "-h", b"Usage: voxt "),
                (VOXT, "--version", b"voxt 5.85A\n"),
                (UTI, "--help", b"Usage: voxt_uti "), (UTI, "-h", b"Usage: voxt_uti "),
                (UTI, "--version", b"voxt_uti 5.85A\n")]
        for prog, word, start in rows:
            with self.subTest(prog=os.path.basename(prog), word=word):
                out, err, rc = self.run_prog(prog, word)
                self.assertEqual((rc, err), (0, ""))
                self.assertTrue(out.startswith(start), out)
                if word != "--version":
                    self.assertIn(b"See ", out)
        self.assertEqual(os.listdir(self.dir), [])

    def test_a_file_of_that_name_is_a_command_message(self):
        hosttree.build(ONE_CATEGORY + "checkpoint 1\n", self.dir)
        for word in ("--help", "-h", "--version"):
            with self.subTest(word=word):
                with open(self.path(word), "wb") as f:
                    f.write(b"SP MATH < ZQ9AB\r\nnothing to do\r\n")
                out, err, rc = self.run_prog(VOXT, word)
                self.assertEqual((out, err, rc), (b"", "", 0))

    def test_help_words_among_other_arguments_are_a_run(self):
        # Two arguments are an archive run: the host's words are never help.
        out, err, rc = self.run_prog(VOXT, "--help", "x")
        self.assertEqual((out, rc), (b"VOXT585.MSG non trouve !", 1))


class ErrorLineTest(Scratch):
    def test_command_message_that_does_not_open(self):
        hosttree.build(ONE_CATEGORY + "checkpoint 1\n", self.dir)
        os.mkdir(self.path("adir"))
        for arg, reason in (("nosuch.txt", ENOENT), ("adir", EISDIR), ("d", ENOENT)):
            with self.subTest(arg=arg):
                out, err, rc = self.run_prog(VOXT, arg)
                self.assertEqual((out, rc), (b"", 1))
                self.assertEqual(err, "voxt: cannot open '%s': %s; see voxt(1)\n" % (arg, reason))

    def test_server_files_that_do_not_open(self):
        m = self.m
        banner = cfmt(m[0], b"ZQ0XW")
        start = cfmt(m[49], b"5.85A") + b"Taille MINIMUM des fichiers  archives : 500\n"
        rows = [  # file, description, as a directory?, standard output, hint
            ("INIT.SRV", "category MATH * ARCH/MATH/ * NON 6 ZQ0XW\n", False,
             banner + cfmt(m[3], b"INIT.SRV"), "voxt runs in the host's system directory"),
            ("INIT.SRV", "category MATH * ARCH/MATH/ * NON 6 ZQ0XW\n", True,
             banner + cfmt(m[3], b"INIT.SRV"), "voxt runs in the host's system directory"),
            ("VOXT585.PAR", BASE_INIT, False,
             start + banner + cfmt(m[3], b"VOXT585.PAR"), "see voxt585.par(5)"),
            ("VOXT585.PAR", BASE_INIT, True,
             start + banner + cfmt(m[3], b"VOXT585.PAR"), "see voxt585.par(5)"),
            ("VOXT585.MSG", ONE_CATEGORY + "catalogue none\n", False,
             b"VOXT585.MSG non trouve !", "see voxt(1)"),
            ("VOXT585.MSG", ONE_CATEGORY + "catalogue none\n", True,
             b"VOXT585.MSG non trouve !", "see voxt(1)"),
        ]
        for name, description, as_dir, stdout, hint in rows:
            with self.subTest(name=name, as_dir=as_dir):
                shutil.rmtree(self.dir)
                hosttree.build(description + "checkpoint 1\n", self.dir)
                if as_dir:
                    os.mkdir(self.path(name))
                out, err, rc = self.run_prog(VOXT)
                self.assertEqual((out, rc), (stdout, 1))
                want = "voxt: cannot open %s (%s): %s; " % (
                    name, self.path(name), EISDIR if as_dir else ENOENT)
                self.assertTrue(err.startswith(want), err)
                self.assertIn(hint, err)
                self.assertEqual(err.count("\n"), 1, err)

    def test_no_lock_file_outside_a_host_directory(self):
        rows = [("empty directory", "", b"VOXT585.MSG non trouve !"),
                ("catalogue only", None, None),
                ("debug mode", None, None)]
        for what, _, _ in rows:
            with self.subTest(what):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                if what != "empty directory":
                    shutil.copy(os.path.join(REPO, "data", "VOXT585.MSG"), self.dir)
                out, err, rc = self.run_prog(VOXT, *(["D"] if what == "debug mode" else []))
                self.assertEqual(rc, 1)
                self.assertNotIn("VOXT.LCK", os.listdir(self.dir))

    def test_lock_file_stays_in_a_host_directory(self):
        hosttree.build(ONE_CATEGORY + "checkpoint 1\n", self.dir)
        out, err, rc = self.run_prog(VOXT)
        self.assertEqual((rc, err), (0, ""))
        self.assertIn("VOXT.LCK", os.listdir(self.dir))
        # One made by an earlier run stays, even where INIT.SRV went since.
        os.remove(self.path("INIT.SRV"))
        out, err, rc = self.run_prog(VOXT)
        self.assertEqual(rc, 1)
        self.assertIn("VOXT.LCK", os.listdir(self.dir))

    def host_of(self, bodies, min_args=()):
        desc = ONE_CATEGORY + "checkpoint 1200\ndir ARCH/MATH\n"
        for i, lines in enumerate(bodies):
            desc += "message %d to=MATH from=F6ABC origin=F6ABC title=Note%d.txt\n" % (1200 + i, i)
            desc += body(lines)
        shutil.rmtree(self.dir)
        hosttree.build(desc, self.dir)
        return self.run_prog(VOXT, *min_args)

    def test_every_message_dropped_for_its_size(self):
        short = ["A short note."]
        rows = [  # bodies, arguments, standard error
            ([short, short, short], (), "voxt: 3 messages of 500 bytes or less dropped, none "
             "archived; option F sets the minimum size, see voxt(1)\n"),
            ([short], ("F", "100"), "voxt: 1 message of 100 bytes or less dropped, none "
             "archived; option F sets the minimum size, see voxt(1)\n"),
            ([short, LONG_TEXT], (), ""),
            ([short], ("F", "10"), ""),
            ([], (), ""),
        ]
        for bodies, args, want in rows:
            with self.subTest(count=len(bodies), args=args):
                out, err, rc = self.host_of(bodies, args)
                self.assertEqual((rc, err), (0, want))
                self.assertTrue(out.startswith(cfmt(self.m[49], b"5.85A")), out)
                archived = os.listdir(self.path("ARCH/MATH")) if os.path.isdir(
                    self.path("ARCH/MATH")) else []
                if bodies:
                    self.assertEqual(bool(want), not [n for n in archived if not n.endswith(".IDX")], archived)


class UtilityTest(Scratch):
    PROMPT = ("NUMEROTATION de tous les fichiers du repertoire {d} .\n"
              "et mise a jour du fichier {d}ARCH .IDX.\n\n"
              "Cet utilitaire s'utilise avec le prg VOXT 5.5 (et au dela) et DOIT ETRE dans\n"
              "un autre REPERTOIRE, sinon ...\n"
              "Confirmez l'execution du programme o/n  \n")

    def test_missing_or_empty_directory(self):
        os.mkdir(self.path("empty"))
        os.mkdir(self.path("onlyidx"))
        with open(self.path("onlyidx/OLD.IDX"), "wb") as f:
            f.write(b"\r\n")
        rows = [("nosuch", "voxt_uti: 'nosuch': no such directory\n", "NOSUCH/"),
                ("empty/", "voxt_uti: 'empty/' holds no file to rename\n", "EMPTY/"),
                ("onlyidx", "voxt_uti: 'onlyidx' holds no file to rename\n", "ONLYIDX/")]
        for arg, want, shown in rows:
            with self.subTest(arg=arg):
                out, err, rc = self.run_prog(UTI, arg, "arch", stdin=b"o\n")
                self.assertEqual((err, rc), (want, 1))
                self.assertTrue(out.decode().startswith(self.PROMPT.format(d=shown)[:-3]), out)
        self.assertEqual(sorted(os.listdir(self.dir)), ["empty", "onlyidx"])

    def test_answer_no_says_nothing_more(self):
        out, err, rc = self.run_prog(UTI, "nosuch", "arch", stdin=b"n\n")
        self.assertEqual((err, rc), ("", 1))
        self.assertTrue(out.endswith(b"Programme abandonne\n"))


def code_blocks(text):
    """The indented code blocks of a Markdown text, as lists of lines."""
    blocks, cur = [], []
    for line in text.split("\n") + ["end"]:
        if line.startswith("    ") or (cur and not line.strip()):
            cur.append(line[4:])
            continue
        while cur and not cur[-1].strip():
            cur.pop()
        if cur:
            blocks.append(cur)
        cur = []
    return blocks


def as_shown(text, host):
    """What the README shows of an output: the trial's path for the scratch
    host, any date for the day's, any volume type for the scratch one's."""
    text = text.replace(host, "/tmp/trial")
    text = re.sub(r"\b\d\d-\d\d-\d{4}\b", "DD-MM-YYYY", text)
    return re.sub(r"; volume \S+ \(", "; volume FS (", text)


class DocsTest(Scratch):
    def test_sample_parameter_file_is_the_manual_example(self):
        with open(os.path.join(REPO, "man", "voxt585.par.5"), encoding="utf-8") as f:
            man = f.read()
        example = man[man.index(".SH EXAMPLES"):]
        example = example[example.index(".nf\n") + 4:example.index(".fi\n")]
        with open(os.path.join(REPO, "data", "VOXT585.PAR"), "rb") as f:
            sample = f.read().decode("ascii").replace("\r\n", "\n")
        lines = [l for l in sample.split("\n") if l and (not l.startswith("#") or l.startswith("# to"))]
        self.assertEqual(lines, example.rstrip("\n").split("\n"))

    def test_readme_trial_runs_as_shown(self):
        with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        section = readme[readme.index("## Trying it out"):]
        section = section[:section.index("\n## ", 5)]
        blocks = code_blocks(section)
        tree = next(b for b in blocks if b[0].startswith("python3 tools/hosttree.py - "))
        description = "\n".join(tree[1:tree.index("EOF")]) + "\n"
        with open(os.path.join(REPO, "tools", "hosttree.py")) as f:
            self.assertIn("\n".join("  " + l for l in tree[1:tree.index("EOF")]).replace(
                "  title=Squares.txt", "title=Squares.txt"), f.read(),
                "the README example is the example of hosttree --help")
        hosttree.build(description, self.dir)
        env = dict(os.environ, PATH=os.path.dirname(VOXT) + os.pathsep + os.environ["PATH"])
        env.pop("VOXT_CONSOLE", None)
        shown = 0
        for block in blocks:
            if not block[0].startswith("$ "):
                continue
            i = 0
            while i < len(block):
                command, i = block[i][2:], i + 1
                if command.endswith("<<'EOF'"):
                    end = block.index("EOF", i)
                    command, i = "\n".join([command] + block[i:end + 1]), end + 1
                want = []
                while i < len(block) and not block[i].startswith("$ "):
                    want.append(block[i])
                    i += 1
                with self.subTest(command=command):
                    proc = subprocess.run(["bash", "-c", command], cwd=self.dir, env=env,
                                          stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual((proc.returncode, proc.stderr), (0, b""), command)
                    # Byte for byte: blanks, TABs and CRs are part of what the
                    # host and the sysop get.
                    got = as_shown(proc.stdout.decode("utf-8"), self.dir)
                    self.assertEqual(got, as_shown("".join(l + "\n" for l in want), self.dir))
                    shown += bool(want)
        self.assertEqual(shown, 5, "the archive run, the import file, the command run, the"
                                   " utility and the check")


def main():
    global VOXT, UTI
    if len(sys.argv) > 2 and os.path.sep in sys.argv[1] and os.path.sep in sys.argv[2]:
        VOXT = os.path.abspath(sys.argv.pop(1))
        UTI = os.path.abspath(sys.argv.pop(1))
    for prog in (VOXT, UTI):
        if not os.access(prog, os.X_OK):
            print("e2e_cli: no program at %s" % prog, file=sys.stderr)
            return 1
    return 0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
