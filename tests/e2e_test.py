#!/usr/bin/env python3
"""End-to-end tests of the built voxt: each test writes a host tree with
tools/hosttree.py into a scratch directory, runs voxt there and compares its
console output, exit code and files byte for byte.

Usage: e2e_test.py PATH/TO/voxt [unittest arguments, e.g. a class name]
The catalogue texts are taken from data/VOXT585.MSG, not written out here.
"""

import datetime
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
import hosttree  # noqa: E402

VOXT = os.environ.get("VOXT", os.path.join(REPO, "build", "voxt"))
CATALOGUE_FILE = os.path.join(REPO, "data", "VOXT585.MSG")


# ---- what the server reads and prints ---------------------------------------

def text_mode(raw):
    """Bytes as a DOS text-mode read gives them: CR dropped, Ctrl-Z ends."""
    cut = raw.find(b"\x1a")
    if cut >= 0:
        raw = raw[:cut]
    return raw.replace(b"\r", b"")


def dos(text):
    """Bytes as a DOS text-mode write puts them on disk."""
    return text.replace(b"\n", b"\r\n")


def read_lines(raw, limit):
    """fgets with the given limit over text-mode bytes."""
    data = text_mode(raw)
    out, i = [], 0
    while i < len(data):
        end = data.find(b"\n", i)
        stop = len(data) if end < 0 else end + 1
        stop = min(stop, i + limit - 1)
        out.append(data[i:stop])
        i = stop
    return out


def load_catalogue(path=CATALOGUE_FILE):
    with open(path, "rb") as f:
        raw = f.read()
    return [t for t in read_lines(raw, 82) if not t.startswith(b"#")]


_CONV = re.compile(rb"%([-+ #0]*)(\d*)(?:\.(\d+))?(hh|h|ll|l)?([diuoxXcs%])")


def cfmt(fmt, *args):
    """The printf conversions the catalogue texts use, over bytes."""
    out, pos, argi = [], 0, 0
    for m in _CONV.finditer(fmt):
        out.append(fmt[pos:m.start()])
        pos = m.end()
        flags, width, prec, size, conv = m.groups()
        if conv == b"%":
            out.append(b"%")
            continue
        arg = args[argi]
        argi += 1
        head = b"%" + flags + width + (b"." + prec if prec is not None else b"")
        if conv in b"diu":
            v = int(arg)
            if size == b"h":
                v = (v + 0x8000) % 0x10000 - 0x8000 if conv != b"u" else v % 0x10000
            out.append((head + b"d") % v)
        elif conv in b"oxX":
            out.append((head + conv) % int(arg))
        elif conv == b"c":
            out.append((head + b"c") % (arg if isinstance(arg, bytes) else bytes([arg])))
        else:
            out.append((head + b"s") % (arg if isinstance(arg, bytes) else str(arg).encode("cp437")))
    out.append(fmt[pos:])
    return b"".join(out)


def b(text):
    return text if isinstance(text, bytes) else text.encode("cp437")


def report_line(name, column, text, detail):
    """A ReportEntry text: "%-27s %-6s  %s" over name, column, body."""
    body = b(text)[:-1] + b" " + b(detail)
    return b"%-27s %-6s  %s" % (b(name), b(column), body)


def index_line(name, size, date, subject):
    """One IndexFile line for a file of size bytes, last written on date,
    whose first line (text mode, line end kept) is subject."""
    line = b(name) + b" "
    line = line.ljust(15, b".") + b" "
    line += b"%dk " % (size // 1000 + 1)
    line = line.ljust(23, b".") + b" "
    line += b"%d/%d/%d " % (date.day, date.month, date.year - 1900)
    line = line.ljust(35, b".") + b" "
    line += subject[:43]
    if b"\n" not in line:
        line += b"\n"
    return line


def record_number(raw):
    """A checkpoint as a text-mode read gives it."""
    data = text_mode(raw)[:4].ljust(4, b"\0")
    return struct.unpack("<i", data)[0]


MIN_LINE = b"Taille MINIMUM des fichiers  archives : %d\n"


def bid_line(n):
    return b"Traitement du bid n\xf8 %d\r" % n


# ---- the fixture --------------------------------------------------------------

class HostCase(unittest.TestCase):
    """Builds a host tree per test and runs voxt in it."""

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(CATALOGUE_FILE):
            raise unittest.SkipTest("no data/VOXT585.MSG")
        cls.m = load_catalogue()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="voxt-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def build(self, description):
        return hosttree.build(description, self.dir)

    def path(self, rel):
        return os.path.join(self.dir, rel)

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read()

    def write(self, rel, data):
        with open(self.path(rel), "wb") as f:
            f.write(data)

    def run_voxt(self, *args, stdin=b""):
        proc = subprocess.run([VOXT, *args], cwd=self.dir, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return proc.stdout, proc.returncode

    def banner(self):
        return cfmt(self.m[0], b"ZQ0XW")

    def start_lines(self, min_size=500):
        return cfmt(self.m[49], b"5.85A") + MIN_LINE % min_size

    def assertStamped(self, rel, date):
        st = time.localtime(os.stat(self.path(rel)).st_mtime)
        self.assertEqual((st.tm_hour, st.tm_min, st.tm_sec), (0, 0, 0), rel)
        self.assertEqual(datetime.date(st.tm_year, st.tm_mon, st.tm_mday), date, rel)


BASE_INIT = "init dirmes=./ mail=./mail/ import=import.txt\n"
ONE_CATEGORY = BASE_INIT + "category MATH * ARCH/MATH/ * NON 6 ZQ0XW\n"


class FoundationTest(HostCase):
    def test_missing_message_file(self):
        self.build(ONE_CATEGORY + "catalogue none\ncheckpoint 1\n")
        self.assertEqual(self.run_voxt(), (b"VOXT585.MSG non trouve !", 1))

    def test_catalogue_with_wrong_count(self):
        texts = read_lines(self.read_repo_catalogue(), 82)
        # Drop the last text, or add one after it: banner, then message 1.
        for rows, shown in (("drop", 55), ("add", 57)):
            with self.subTest(rows):
                self.build(ONE_CATEGORY + "checkpoint 1\n")
                kept = list(texts)
                if rows == "drop":
                    last = max(i for i, t in enumerate(kept) if not t.startswith(b"#"))
                    del kept[last]
                else:
                    if not kept[-1].endswith(b"\n"):
                        kept[-1] += b"\n"
                    kept.append(b"one text too many\n")
                self.write("VOXT585.MSG", dos(b"".join(kept)))
                expected = self.banner() + cfmt(self.m[1], shown, 56)
                self.assertEqual(self.run_voxt(), (expected, 1))

    def read_repo_catalogue(self):
        with open(CATALOGUE_FILE, "rb") as f:
            return f.read()

    def test_missing_host_configuration(self):
        self.build("category MATH * ARCH/MATH/ * NON 6 ZQ0XW\ncheckpoint 1\n")
        self.assertEqual(self.run_voxt(), (self.banner() + cfmt(self.m[3], b"INIT.SRV"), 1))

    def test_bad_parameter_lines(self):
        # (rows of VOXT585.PAR, what follows the start lines)
        good = "MATH * ARCH/MATH/ * NON 6 ZQ0XW"
        m = self.m
        rows = [
            ("six words after two comments", ["#a", "#b", "math * arch/math/ * NON 6"],
             cfmt(m[2], 1) + b"MATH * ARCH/MATH/ * NON 6\n\n"),
            ("empty line second", [good, ""], cfmt(m[2], 2) + b"\n\n"),
            ("both filters wild", ["* * ARCH/ALL/ * NON 6 ZQ0XW"],
             b"* * ARCH/ALL/ * NON 6 ZQ0XW\n" + m[6]),
            ("retention not a digit", ["MATH * ARCH/MATH/ * NON X6 ZQ0XW"],
             b"MATH * ARCH/MATH/ * NON X6 ZQ0XW\n" + m[7]),
            ("unknown mode", ["MATH * ARCH/MATH/ * YES 6 ZQ0XW"],
             b"MATH * ARCH/MATH/ * YES 6 ZQ0XW\n" + m[8]),
            ("21 lines", [good] * 21, b"Trop de ligne dans VOXT.PAR\n"),
            ("comments only", ["# nothing"], m[9]),
        ]
        for name, lines, tail in rows:
            with self.subTest(name):
                self.build(BASE_INIT + "checkpoint 1\n")
                self.write("VOXT585.PAR", dos(b"".join(b(l) + b"\n" for l in lines)))
                self.assertEqual(self.run_voxt(), (self.start_lines() + tail, 1))

    def test_lower_case_d_is_a_missing_message_path(self):
        self.build(ONE_CATEGORY + "checkpoint 1\n")
        self.assertEqual(self.run_voxt("d"), (b"", 1))

    def test_minimum_size_option(self):
        # The run stops at the missing VOXT585.PAR, right after the size line.
        rows = [(("F", "70000"), 4464), (("F", "0"), 500), (("F", "-3"), -3),
                (("F", "40000"), -25536), (("F", "abc"), 500), (("D", "1200"), 500), ((), 500)]
        for args, size in rows:
            with self.subTest(args=args):
                self.build(BASE_INIT + "checkpoint 1\n")
                expected = self.start_lines(size) + self.banner() + cfmt(self.m[3], b"VOXT585.PAR")
                self.assertEqual(self.run_voxt(*args), (expected, 1))

    def test_header_differs_from_last_record(self):
        self.build(ONE_CATEGORY + "checkpoint 5\nheader 9\nmessage 1200 to=MATH title=x\nend\n")
        out, rc = self.run_voxt()
        self.assertEqual((out, rc), (self.start_lines() + cfmt(self.m[44], b"./DIRMES.SYS"), 1))
        self.assertEqual(self.read("VOXT.SRV"), struct.pack("<i", 5))

    def test_missing_host_directory(self):
        self.build(ONE_CATEGORY + "checkpoint 5\n")
        os.remove(self.path("DIRMES.SYS"))
        out, rc = self.run_voxt()
        self.assertEqual((out, rc), (self.start_lines() + self.banner() + cfmt(self.m[3], b"./DIRMES.SYS"), 1))


LONG_TEXT = ["Line %02d of a text long enough to pass the minimum archive size." % i
             for i in range(12)]


def body(lines):
    return "".join(line + "\n" for line in lines) + "end\n"


class ArchiveRunTest(HostCase):
    """One archive run over a host with every kind of category."""

    DESCRIPTION = (
        BASE_INIT
        + "category MATH * ARCH/MATH/ * NON 6 ZQ0XW\n"
        + "category KEPS * ARCH/KEPS/ KEPS NON 0 ZQ0XW\n"
        + "category NEWS * ARCH/NEWS/ @ OUI 3 F6ABC\n"
        + "category ALL * ARCH/ALL/ FORSALE DEL 0 F6ABC\n"
        + "category WX * ARCH/WX/ * NON 1 VOID\n"
        + "checkpoint 1200\n"
        + "file ARCH/MATH/OLD1.TXT date=1995-01-15 time=00:00:00\n" + body(["Expired."])
        + "file ARCH/MATH/NOTES.TXT date=1995-01-15 time=10:30:00\n" + body(["Kept notes."])
        + "message 1199 to=MATH from=F6ABC origin=F6ABC title=Below the checkpoint\n" + body(LONG_TEXT)
        + "message 1200 to=MATH from=F6ABC origin=F6ABC.FRA title=Primes.txt list of primes\n"
        + body(["R:951230/1200Z @:F6ABC.FRPA", "R:951230/1158Z @:F5KOB.FRPA", ""]
               + LONG_TEXT + ["R: a later R: line stays"])
        + "message 1201 to=KEPS from=ZQ0XW origin=ZQ0XW title=Weekly keps\n" + body(LONG_TEXT)
        + "message 1202 to=KEPS from=ZQ0XW origin=ZQ0XW status=K title=Killed\n" + body(LONG_TEXT)
        + "message 1203 to=NEWS from=F6ABC origin=F6ABC title=Club meeting\n" + body(LONG_TEXT)
        + "message 1204 to=ALL from=F5QRP origin=F5QRP title=forsale: old rig\n" + body(["For sale."])
        + "message 1205 to=WX from=F6ABC origin=F6ABC title=Storm warning\n" + body(LONG_TEXT)
        + "message 1206 to=MATH from=F6ABC origin=F6ABC title=Tiny note\n" + body(["Too short."])
        + "message 1207 to=MATH from=F6ABC origin=F6ABC type=P title=Private\n" + body(LONG_TEXT)
    )

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dir = tempfile.mkdtemp(prefix="voxt-e2e-")
        cls.today = datetime.date.today()
        hosttree.build(cls.DESCRIPTION, cls.dir)
        with open(os.path.join(cls.dir, "DIRMES.SYS"), "rb") as f:
            cls.dirmes_before = f.read()
        proc = subprocess.run([VOXT], cwd=cls.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        cls.out, cls.rc = proc.stdout, proc.returncode
        if datetime.date.today() != cls.today:  # the run crossed midnight
            cls.today = datetime.date.today()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def setUp(self):
        pass  # one tree for the class

    def expected_archive(self, title, origin, sender, text):
        return dos(b(title) + b"\n" + b"from  " + b(origin) + b"  by  " + b(sender) + b"\n"
                   + b"".join(b(line) + b"\n" for line in text))

    def archives(self):
        return {
            "ARCH/MATH/PRIMES.TXT": self.expected_archive(
                "Primes.txt list of primes", "F6ABC.FRA", "F6ABC",
                [""] + LONG_TEXT + ["R: a later R: line stays"]),
            "ARCH/KEPS/KEPS": self.expected_archive("Weekly keps", "ZQ0XW", "ZQ0XW", LONG_TEXT),
            "ARCH/NEWS/001203": self.expected_archive("Club meeting", "F6ABC", "F6ABC", LONG_TEXT),
            "ARCH/WX/STORM_WA": self.expected_archive("Storm warning", "F6ABC", "F6ABC", LONG_TEXT),
        }

    def test_exit_code(self):
        self.assertEqual(self.rc, 0, self.out)

    def test_archive_files_and_stamps(self):
        for rel, data in self.archives().items():
            with self.subTest(rel):
                self.assertEqual(self.read(rel), data)
                self.assertStamped(rel, self.today)
        self.assertFalse(os.path.exists(self.path("ARCH/MATH/OLD1.TXT")), "expired file kept")
        self.assertTrue(os.path.exists(self.path("ARCH/MATH/NOTES.TXT")), "hand-made file purged")
        self.assertEqual(sorted(os.listdir(self.path("ARCH/MATH"))), ["MATH.IDX", "NOTES.TXT", "PRIMES.TXT"])
        self.assertEqual(os.listdir(self.path("ARCH/ALL")), [])

    def report_lines(self):
        a = self.archives()
        m = self.m
        return {
            "purge": report_line("ARCH/MATH/OLD1.TXT", " ", m[26], "\n"),
            "primes": report_line("PRIMES.TXT", str(len(a["ARCH/MATH/PRIMES.TXT"])), "- > ",
                                  "PRIMES.TXT_LIST_OF_PRIMES\n"),
            "keps": report_line("KEPS", str(len(a["ARCH/KEPS/KEPS"])), "- > ", "Weekly keps\n"),
            "news": report_line("001203", str(len(a["ARCH/NEWS/001203"])), "- > ", "Club meeting\n"),
            "marked": report_line("1204", " ", m[11], "\n"),
            "storm": report_line("STORM_WA", str(len(a["ARCH/WX/STORM_WA"])), "- > ", "STORM_WARNING\n"),
        }

    def test_console(self):
        m, r = self.m, self.report_lines()
        head = (self.start_lines() + b"Analyse de DIRMES ...\r"
                + bid_line(1200) + bid_line(1201) + cfmt(m[41], b"ARCH/KEPS")
                + bid_line(1202) + bid_line(1203) + cfmt(m[41], b"ARCH/NEWS")
                + bid_line(1204) + cfmt(m[41], b"ARCH/ALL")
                + bid_line(1205) + cfmt(m[41], b"ARCH/WX")
                + bid_line(1206) + bid_line(1207)
                + cfmt(m[45], 1208) + m[50]
                + b"ARCH/MATH/\rARCH/KEPS/\rARCH/NEWS/\rARCH/WX/\r" + m[51])
        # A directory that keeps no slot order (ext4, tmpfs) has no file moved.
        tail = b"ZQ0XW\r" + b"F6ABC\r" + b"VOID\r" + r["storm"]
        # Slot 0 has an empty owner: its progress line is a lone "\r", which a
        # run that leaves slot 0 out does not print. Both are accepted.
        self.assertIn(self.out, (head + b"\r" + tail, head + tail))

    def test_checkpoint(self):
        self.assertEqual(self.read("VOXT.SRV"), struct.pack("<i", 1208))

    def test_index(self):
        a = self.archives()
        notes = datetime.date(1995, 1, 15)
        expected = dos(b"\n" + self.m[18] + b"\n"
                       + index_line("PRIMES.TXT", len(a["ARCH/MATH/PRIMES.TXT"]), self.today,
                                    b"Primes.txt list of primes\n")
                       + index_line("NOTES.TXT", len(b"Kept notes.\r\n"), notes, b"Kept notes.\n"))
        self.assertEqual(self.read("ARCH/MATH/MATH.IDX"), expected)
        self.assertEqual(self.read("ARCH/WX/WX.IDX"), dos(
            b"\n" + self.m[18] + b"\n"
            + index_line("STORM_WA", len(a["ARCH/WX/STORM_WA"]), self.today, b"Storm warning\n")))
        self.assertStamped("ARCH/WX/STORM_WA", self.today)
        st = time.localtime(os.stat(self.path("ARCH/MATH/NOTES.TXT")).st_mtime)
        self.assertEqual(st[:6], (1995, 1, 15, 10, 30, 0))

    def test_import_file(self):
        r, m = self.report_lines(), self.m
        t = self.today
        head = m[47][:-1] + b" %d-%d-%d\n" % (t.day, t.month, t.year) + m[48] + b"\n"
        expected = dos(b"#\nSP ZQ0XW \n" + head + r["purge"] + r["primes"]
                       + r["keps"] + b"/ex\n"
                       + b"#\nSP F6ABC \n" + head + r["news"] + r["marked"]
                       + b"/ex\n")
        self.assertEqual(self.read("import.txt"), expected)

    def test_marked_record(self):
        after = self.read("DIRMES.SYS")
        self.assertEqual(len(after), len(self.dirmes_before))
        rec = 194 * 6  # record 0 is the header; 1204 is the sixth message
        want = bytearray(self.dirmes_before[rec:rec + 194])
        want[1] = ord("A")
        want[89:89 + 16] = b"FORSALE: OLD RIG"
        self.assertEqual(after[rec:rec + 194], bytes(want))
        self.assertEqual(after[:rec] + after[rec + 194:],
                         self.dirmes_before[:rec] + self.dirmes_before[rec + 194:])


class ArchiveEdgeTest(HostCase):
    def test_text_checkpoint_and_missing_message_file(self):
        # 2570 is 0x0A0A: stored by a text-mode write as 0D 0A 0D 0A 00 00.
        self.build(BASE_INIT + "category MATH * ARCH/MATH/ * NON 6 ZQ0XW\ndir ARCH\n"
                   + "checkpoint 2570 text\n"
                   + "message 2569 to=MATH from=F6ABC origin=F6ABC title=Old one\n" + body(LONG_TEXT)
                   + "message 2570 to=MATH from=F6ABC origin=F6ABC nofile title=Lost one\n")
        out, rc = self.run_voxt()
        self.assertEqual(rc, 0, out)
        self.assertNotIn(bid_line(2569), out)
        self.assertIn(bid_line(2570), out)
        self.assertEqual(record_number(self.read("VOXT.SRV")), 2571)
        # The host file is missing: a message 39 line mailed to the owner, no archive.
        imp = text_mode(self.read("import.txt"))
        self.assertIn(b"M_002570.MES", imp)
        self.assertIn(self.m[4][:-1], imp)
        self.assertEqual(os.listdir(self.path("ARCH/MATH")), [])

    def run_voxt_err(self, *args):
        proc = subprocess.run([VOXT, *args], cwd=self.dir, input=b"",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return proc.stdout, proc.stderr, proc.returncode

    def test_environment_that_takes_no_message_stops_the_run(self):
        # (what is wrong, how to break it, how to mend it, what stderr names)
        two = ("message 2601 to=MATH from=F6ABC origin=F6ABC title=First\n" + body(LONG_TEXT)
               + "message 2602 to=MATH from=F6ABC origin=F6ABC title=Second\n"
               + body(LONG_TEXT))
        cases = (
            ("mail directory missing",
             lambda: os.rename(self.path("mail"), self.path("mail.away")),
             lambda: os.rename(self.path("mail.away"), self.path("mail")),
             b"mail directory is missing"),
            ("archive parent missing",
             lambda: os.rmdir(self.path("ARCH")),
             lambda: os.mkdir(self.path("ARCH")),
             b"archive directory's parent is missing"),
            ("archive directory a file",
             lambda: open(self.path("ARCH/MATH"), "wb").close(),
             lambda: os.unlink(self.path("ARCH/MATH")),
             b"the archive directory is missing"),
        )
        for name, breaks, mends, said in cases:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.build(BASE_INIT + "category MATH * ARCH/MATH/ * NON 6 ZQ0XW\ndir ARCH\n"
                           + "checkpoint 2601\n" + two)
                breaks()
                out, err, rc = self.run_voxt_err()
                self.assertEqual(rc, 1, out)
                self.assertIn(b"VOXT : arret au message n\xf8 2601", out)
                self.assertIn(b"voxt: stopped at message 2601: '" + self.dir.encode(), err)
                self.assertIn(said, err)
                self.assertEqual(record_number(self.read("VOXT.SRV")), 2601)
                mends()
                out, err, rc = self.run_voxt_err()
                self.assertEqual((rc, err), (0, b""), out)
                self.assertEqual(record_number(self.read("VOXT.SRV")), 2603)
                self.assertEqual(sorted(os.listdir(self.path("ARCH/MATH"))),
                                 ["FIRST", "MATH.IDX", "SECOND"])

    def test_planted_link_under_the_temporary_checkpoint(self):
        self.build(ONE_CATEGORY + "checkpoint 2601\ndir ARCH\n"
                   + "message 2601 to=MATH from=F6ABC origin=F6ABC title=First\n"
                   + body(LONG_TEXT))
        self.write("outside.txt", b"not the server's")
        os.symlink("outside.txt", self.path(".~voxtVOXT.SRV"))
        # Refused before anything is archived: no run archives twice, and
        # the file the link leads to stays as it is.
        for _ in range(2):
            out, err, rc = self.run_voxt_err()
            self.assertEqual(rc, 1, out)
            self.assertIn(b".~voxtVOXT.SRV", err)
            self.assertEqual(self.read("outside.txt"), b"not the server's")
            self.assertEqual(record_number(self.read("VOXT.SRV")), 2601)
            self.assertFalse(os.path.exists(self.path("ARCH/MATH")))
        os.unlink(self.path(".~voxtVOXT.SRV"))
        out, err, rc = self.run_voxt_err()
        self.assertEqual((rc, err), (0, b""), out)
        self.assertEqual(record_number(self.read("VOXT.SRV")), 2602)
        self.assertEqual(sorted(os.listdir(self.path("ARCH/MATH"))), ["FIRST", "MATH.IDX"])

    def test_missing_checkpoint_asks_for_the_start(self):
        self.build(ONE_CATEGORY
                   + "message 1300 to=MATH from=F6ABC origin=F6ABC title=Skipped\n" + body(LONG_TEXT)
                   + "message 1301 to=MATH from=F6ABC origin=F6ABC title=Taken\n" + body(LONG_TEXT))
        os.makedirs(self.path("ARCH/MATH"))
        out, rc = self.run_voxt(stdin=b"1301\n")
        self.assertEqual(rc, 0, out)
        prefix = self.start_lines() + self.m[42] + self.m[43] + b"Analyse de DIRMES ...\r" + bid_line(1301)
        self.assertEqual(out[:len(prefix)], prefix)
        self.assertTrue(os.path.exists(self.path("ARCH/MATH/TAKEN")))
        self.assertEqual(self.read("VOXT.SRV"), struct.pack("<i", 1302))

    def test_lower_case_host_and_minimum_size(self):
        # A host on a case-sensitive disk: mail/mail4/m_001234.mes. With F 2000
        # the archive of about 900 bytes is dropped again, silently.
        for args, kept in ((("F", "2000"), False), ((), True)):
            with self.subTest(args=args):
                self.setUp()
                self.build("lowercase\n" + BASE_INIT + "dir ARCH\n"
                           + "category KEPS * ARCH/KEPS/ KEPS NON 0 ZQ0XW\ncheckpoint 1234\n"
                           + "message 1234 to=KEPS from=ZQ0XW origin=ZQ0XW title=Keps\n" + body(LONG_TEXT))
                self.assertTrue(os.path.exists(self.path("mail/mail4/m_001234.mes")))
                out, rc = self.run_voxt(*args)
                self.assertEqual(rc, 0, out)
                self.assertEqual(os.path.exists(self.path("ARCH/KEPS/KEPS")), kept)
                if kept:
                    self.assertEqual(text_mode(self.read("ARCH/KEPS/KEPS")).split(b"\n")[2],
                                     b(LONG_TEXT[0]))


class CommandRunTest(HostCase):
    """An archive run fills and indexes ARCH/MATH; then its owner's command
    message renames, deletes and moves files by mail."""

    DESCRIPTION = (
        BASE_INIT
        + "category MATH * ARCH/MATH/ * NON 6 ZQ0XW\n"
        + "category KEPS * ARCH/KEPS/ KEPS NON 0 ZQ0XW\n"
        + "category NEWS * ARCH/NEWS/ @ NON 0 F6ABC\n"
        + "checkpoint 1300\ndir ARCH\ndir ARCH/KEPS\ndir ARCH/NEWS\n"
        + "file ARCH/MATH/NOTES.TXT date=1995-01-15 time=10:30:00\n" + body(["Kept notes."])
        + "".join("message %d to=MATH from=F6ABC origin=F6ABC title=%s\n" % (1300 + i, t)
                  + body([t + " text"] + LONG_TEXT)
                  for i, t in enumerate(["Primes.txt list of primes", "Tables", "Orbits",
                                         "Alpha", "Beta"]))
    )

    COMMANDS = (b"SP VOXT DE ZQ0XW\n"
                b"math maintenance\n"
                b"Please tidy up.\n"
                b"@r primes.txt primes.lst\n"
                b"@D TABLES ORBITS\n"
                b"@DELETEVERYLONGWORD NOTES.TXT\n"
                b"@M ALPHA ARCH/KEPS/ALPHA\n"
                b"@M BETA ARCH/NEWS/BETA\n"
                b"@M BETA /tmp/voxt-e2e-moved\n"
                b"@D ../INIT.SRV\n"
                b"@F\n"
                b"@Q VERYLONGFILENAME.TXT\n"
                b"/ex\n"
                b"@D BETA\n")

    def setUp(self):
        super().setUp()
        self.today = datetime.date.today()
        self.build(self.DESCRIPTION)
        out, rc = self.run_voxt()
        self.assertEqual(rc, 0, out)
        self.index_before = self.read("ARCH/MATH/MATH.IDX")
        self.import_before = self.read("import.txt")
        self.init_before = self.read("INIT.SRV")
        self.write("CMD.TXT", dos(self.COMMANDS))

    def archive(self, name):
        return self.read("ARCH/MATH/" + name)

    def test_owner_message(self):
        primes = self.archive("PRIMES.TXT")
        alpha = self.archive("ALPHA")
        alpha_mtime = os.stat(self.path("ARCH/MATH/ALPHA")).st_mtime
        out, rc = self.run_voxt("CMD.TXT")
        self.assertEqual(rc, 0, out)
        m = self.m

        # The journal is shown as it grows: the rename's two entries, the
        # deletes from the last name to the first, the move (out of here, into
        # there); then one progress line per owner (slot 0's empty one first)
        # while the reports go out.
        self.assertEqual(out, b"R2  PRIMES.LST  0\nR1  PRIMES.TXT  1\nR0  ORBITS  2\n"
                              b"R0  TABLES  3\nR0  ALPHA  4\nR3  ARCH/KEPS/ALPHA  5\n"
                              b"\rZQ0XW\rF6ABC\r")

        self.assertEqual(sorted(os.listdir(self.path("ARCH/MATH"))),
                         ["BETA", "MATH.IDX", "NOTES.TXT", "PRIMES.LST"])
        self.assertEqual(self.archive("PRIMES.LST"), primes)
        self.assertStamped("ARCH/MATH/PRIMES.LST", self.today)
        self.assertEqual(self.read("ARCH/KEPS/ALPHA"), alpha)
        self.assertEqual(os.stat(self.path("ARCH/KEPS/ALPHA")).st_mtime, alpha_mtime)
        self.assertEqual(os.listdir(self.path("ARCH/NEWS")), [])
        self.assertFalse(os.path.exists("/tmp/voxt-e2e-moved") or os.path.exists("/TMP"))
        self.assertEqual(self.read("INIT.SRV"), self.init_before)

        # The index is edited line by line: the line of PRIMES.TXT is rebuilt
        # in place for PRIMES.LST, the lines of the files that left go.
        lines = text_mode(self.index_before).split(b"\n")
        kept = []
        for line in lines:
            name = line.split(b" ")[0]
            if name == b"PRIMES.TXT":
                kept.append(index_line("PRIMES.LST", len(primes), self.today,
                                       b"Primes.txt list of primes\n")[:-1])
            elif name not in (b"TABLES", b"ORBITS", b"ALPHA"):
                kept.append(line)
        self.assertEqual(self.read("ARCH/MATH/MATH.IDX"), dos(b"\n".join(kept)))
        self.assertFalse(os.path.exists(self.path("ARCH/MATH/MATH.XDI")))

        t = self.today
        moved = b"/TMP/VOXT-E2E-MOVED"  # command lines are upper-cased
        expected = (b"#\nSP ZQ0XW \n" + m[47][:-1] + b" %d-%d-%d\n" % (t.day, t.month, t.year)
                    + report_line("PRIMES.TXT", " ", m[32], "ZQ0XW\n")
                    + report_line("ORBITS", " ", m[34], "ZQ0XW\n")
                    + report_line("TABLES", " ", m[34], "ZQ0XW\n")
                    + report_line("NOTES.TXT", " ", m[35], "\n")
                    + report_line("ALPHA", " ", m[29], "ZQ0XW\n")
                    + report_line("ARCH/NEWS/BETA", " ", m[4], m[14])
                    + report_line(moved, " ", m[4], m[14])
                    + report_line("../INIT.SRV", " ", m[33], "\n")
                    + report_line("@F ..", " ", m[37], "\n")
                    + report_line("@Q VERYLONGFILENAME. ..", " ", m[38], "\n")
                    + b"/ex\n")
        self.assertEqual(self.read("import.txt"), self.import_before + dos(expected))

    def test_stranger_changes_nothing(self):
        self.write("CMD.TXT", dos(self.COMMANDS.replace(b"DE ZQ0XW", b"DE F6ABC", 1)))
        before = {name: self.archive(name) for name in os.listdir(self.path("ARCH/MATH"))}
        self.assertEqual(self.run_voxt("CMD.TXT"), (b"", 0))
        after = {name: self.archive(name) for name in os.listdir(self.path("ARCH/MATH"))}
        self.assertEqual(after, before)
        self.assertEqual(self.read("import.txt"), self.import_before)


def rebuilt_index(m, directory):
    """The index a rebuild writes for the files of directory, on disk."""
    out = [b"\n", m[18], b"\n"]
    names = [n for n in os.listdir(directory) if ".IDX" not in n]
    for name in sorted(names, key=lambda n: n.encode("cp437"), reverse=True):
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            raw = f.read()
        lines = read_lines(raw, 140)
        day = datetime.date.fromtimestamp(os.stat(path).st_mtime)
        out.append(index_line(name, len(raw), day, lines[0] if lines else b""))
    return dos(b"".join(out))


class BigDirectoryCommandTest(HostCase):
    """A command message on a directory of 1,000 files: after it, both indexes
    it touched are what a rebuild of their directories writes."""

    FILES = 1000

    def setUp(self):
        super().setUp()
        self.today = datetime.date.today()
        description = (
            BASE_INIT
            + "category MATH * ARCH/MATH/ * NON 0 ZQ0XW\n"
            + "category KEPS * ARCH/KEPS/ KEPS NON 0 ZQ0XW\n"
            + "checkpoint 1300\n"
            + "file ARCH/KEPS/A.TXT date=1996-02-03 time=09:00:00\n" + body(["Hand file A"])
            + "file ARCH/KEPS/Z.TXT date=1996-02-04 time=09:00:00\n" + body(["Hand file Z"])
            + "message 1300 to=KEPS from=ZQ0XW origin=ZQ0XW title=Weekly keps\n" + body(LONG_TEXT))
        for i in range(self.FILES):
            description += ("file ARCH/MATH/F%04d.TXT date=1995-%02d-%02d time=00:00:00\n"
                            % (i, 1 + i % 12, 1 + i % 28)
                            + body(["Subject of file %d" % i] + ["x" * (i % 70)] * (i % 40)))
        self.build(description)
        out, rc = self.run_voxt()  # archives into KEPS and indexes it
        self.assertEqual(rc, 0, out)
        self.write("ARCH/MATH/MATH.IDX", rebuilt_index(self.m, self.path("ARCH/MATH")))

    def test_indexes_stay_true(self):
        self.write("CMD.TXT", dos(b"SP VOXT DE ZQ0XW\nMATH\n"
                                  b"@D F0100.TXT F0101.TXT F0102.TXT\n"
                                  b"@F F0200.TXT F0201.TXT F0202.TXT\n"
                                  b"@M F0300.TXT ARCH/KEPS/F0300.TXT\n"
                                  b"@R F0400.TXT F0400.LST\n"
                                  b"@R F0999.TXT AAAA.TXT\n"
                                  b"/EX\n"))
        keps_before = self.read("ARCH/KEPS/KEPS.IDX")
        self.assertEqual(keps_before, rebuilt_index(self.m, self.path("ARCH/KEPS")))
        out, rc = self.run_voxt("CMD.TXT")
        self.assertEqual(rc, 0, out)
        math = sorted(os.listdir(self.path("ARCH/MATH")))
        self.assertEqual(len(math), self.FILES + 1 - 3 - 2 - 1)
        self.assertIn("F0400.LST", math)
        self.assertIn("AAAA.TXT", math)
        self.assertEqual(sorted(os.listdir(self.path("ARCH/KEPS"))),
                         ["A.TXT", "F0300.TXT", "KEPS", "KEPS.IDX", "Z.TXT"])

        # The moved file lies between KEPS and A.TXT, where a rebuild puts it.
        self.assertEqual(self.read("ARCH/KEPS/KEPS.IDX"), rebuilt_index(self.m, self.path("ARCH/KEPS")))
        # The renamed file keeps the place of its old line, as the update has
        # always done; every line is what a rebuild writes.
        got = self.read("ARCH/MATH/MATH.IDX").split(b"\r\n")
        want = rebuilt_index(self.m, self.path("ARCH/MATH")).split(b"\r\n")
        self.assertEqual(sorted(got), sorted(want))
        aaaa = [line for line in want if line.startswith(b"AAAA.TXT ")]
        want.remove(aaaa[0])
        want.insert(3, aaaa[0])  # in place of F0999.TXT, the first file line
        self.assertEqual(got, want)


class OwnFilesTest(HostCase):
    """The server's own files and the host's import file are regular files:
    a link planted under one of their names is not written through, a FIFO
    does not hold the run. The run stops, and says why."""

    DESCRIPTION = (ONE_CATEGORY + "checkpoint 100\n"
                   + "message 100 to=MATH from=F6ABC origin=F6ABC title=Primes\n" + body(LONG_TEXT))
    OUTSIDE = b"an operator's own file\n"
    BOTH = ["VOXT.LCK", ".~voxtcmd", "import.txt"]
    ARCHIVE_ONLY = ["VOXT.SPL", ".~voxtVOXT.SPL", "VOXT.SRV", ".~voxtVOXT.SRV", "VOXTIDX.PND",
                    ".~voxtpending"]

    def attempt(self, name, kind, command):
        self.dir = tempfile.mkdtemp(prefix="voxt-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.build(self.DESCRIPTION)
        self.write("outside.txt", self.OUTSIDE)
        self.write("CMD.TXT", dos(b"SP VOXT < ZQ0XW\nMATH\n@D PRIMES\n/EX\n"))
        if name == "VOXT.SRV":
            os.remove(self.path(name))
        if kind == "link":
            os.symlink(self.path("outside.txt"), self.path(name))
        else:
            os.mkfifo(self.path(name))
        proc = subprocess.run([VOXT] + (["CMD.TXT"] if command else []), cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30,
                              env=dict(os.environ, VOXT_LOCK_TIMEOUT="2"))
        self.assertEqual(proc.returncode, 1, proc.stdout)
        self.assertIn(b"VOXT : " + b(name) + b" n'est pas un fichier ordinaire, abandon\n",
                      proc.stdout)
        self.assertIn(b(name) + b" (", proc.stderr)
        self.assertIn(b"is not a regular file", proc.stderr)
        self.assertEqual(self.read("outside.txt"), self.OUTSIDE)
        self.assertFalse(os.path.exists(self.path("ARCH/MATH")), "nothing archived")
        self.assertEqual(os.path.islink(self.path(name)), kind == "link")

    def test_links_and_fifos_stop_the_run(self):
        for command, names in ((False, self.BOTH + self.ARCHIVE_ONLY), (True, self.BOTH)):
            for name in names:
                for kind in ("link", "fifo"):
                    with self.subTest(name=name, kind=kind, command=command):
                        self.attempt(name, kind, command)


def main():
    global VOXT
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-") and os.path.sep in sys.argv[1]:
        VOXT = os.path.abspath(sys.argv.pop(1))
    if not os.access(VOXT, os.X_OK):
        print("e2e: no voxt at %s" % VOXT, file=sys.stderr)
        return 1
    return 0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
