#!/usr/bin/env python3
"""Power cuts on the kernel's own file system drivers.

A user-mode Linux kernel (linux.uml) boots with this machine's file system as
its root (hostfs) and the whole host tree (system directory, DIRMES.SYS, the
mail, the archives, the import file) on a block device image, ext4 or vfat.
Each trial takes a fresh copy of a prepared image, boots, runs one program
(an archive run, a command run, voxt_uti) and kills the whole user-mode Linux
process group with SIGKILL at a random instant: during the run, or up to
--after seconds after it ended, since the guest writes back later. What the
guest kernel had not handed to its block device is lost, as in a power cut;
what it had stays in the image.

Then the image is checked with fsck (fsck.fat -n, e2fsck -fn), booted again,
and the run is completed (an archive run again; after a command run, a run
that finishes the killed one, the same command message again and an archive
run; voxt_uti again), and the tree is compared with uncut runs:
  - every archive exactly once, with its bytes and the server's stamp;
    DIRMES.SYS, the checkpoint VOXT.SRV as after the uncut run;
  - every owner report line delivered exactly once, in whole blocks (a
    killed command run's lines by the run that finishes it);
  - right after a killed command run is finished, the archive directories
    are those of the uncut run of its first j command lines, for some j;
  - every index lists exactly its directory, and is the first entry on FAT;
    no 0-byte or cut file where the uncut run has it whole;
  - no temporary name, VOXT.SPL, VOXTIDX.PND, run record or TEMP.$$$ left;
  - fsck finds nothing after the rerun (but the dirty bit of a cut FAT
    volume).
FAT keeps no log of its writes: a cut while the kernel writes a directory block or the
FAT may leave lost clusters whatever a program does. A trial cut during the
run whose only findings are lost clusters or a dirty bit is listed apart
(with the finding and the instant), not counted as a break: no file of the
tree lost anything. So is a command run cut between the two flushes of a
rename (the file's writes the new entry, the directory's deletes the old one,
often in another sector): the old entry is left naming the same clusters,
which no order of flushes avoids. Only when exactly that is found: fsck finds
the two names sharing clusters and nothing else, both hold the same bytes and
stamp, the run that finished the killed one told the sysop, and without the
old name every file and every report line is as after the uncut runs. Any
finding after a run that had ended is a break: the program left something
unflushed.

Before the trials, the cut itself is checked on both file systems: a file
written without a flush is lost, one flushed with its directory is whole; and
on vfat the platform's order within a file's flush (strace stops a unit-test
probe as it begins the flush, and the machine is cut).

On vfat a command run is also cut exactly between the two flushes of a
rename (strace stops it at its directory's flush), which leaves the old
entry in most layouts; the trial is then completed twice: on the volume as
it is, and after fsck.fat -a, as a boot that checks the volume does (fsck
empties one of the two names). Both must end as after the uncut runs.

On ext4 a command run is also killed at the first rename of its group of
deletes and renames (strace refuses it), the journal committed by another
file's flush, and the machine cut: the deletes are on disk, and so must be
the lines that tell of them.

Usage: power_cut_bed.py VOXT VOXT_UTI [--trials N] [--jobs J] [--after S]
                        [--fs ext4,vfat] [--programs archive,command,uti]
                        [--seed S] [--keep DIR] [--rename-cuts some|all]
  --trials N: trials per file system and program (half cut during the run,
  half after its end). --rename-cuts all: a cut at each rename of the command
  message (else at the first and the last). Exit 77 without linux.uml, or for
  sanitizer builds.
"""

import argparse
import base64
import concurrent.futures
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tools"))
import hosttree  # noqa: E402

FIRST = 1000
# (key, name rule, mode, months, owner, messages): 300 messages over 7 categories.
CATEGORIES = [
    ("NEWS", "@", "NON", "6", "F6ABC", 60),
    ("BULL", "*", "NON", "6", "F6ABC", 83),
    ("WX", "@", "OUI", "6", "ZQ9AB", 40),
    ("KEPS", "KEPS", "DEL", "6", "ZQ0XW", 40),
    ("SAT", "SAT", "NON", "6", "ZQ0XW", 30),
    ("MATH", "*", "NON", "0", "F6ABC", 27),
    ("OUT", "@", "NON", "0", "F6ABC", 20),
]
ARCHIVE_ARGS = ["F", "40"]
OLD_BLOCK = ["#", "SP ZQ0XW", "Compte rendu d'avant", "ancienne ligne", "/ex"]
TEMP_NAME = re.compile(r"^(\.~voxt.*|TEMP\.\$\$\$|VOXT\.SPL|VOXTIDX\.PND|.*\.XDI)$", re.I)
BLOCK = re.compile(rb"#\r\nSP [^\r\n]*\r\n(?:(?!#\r\nSP )[^\r\n]*\r\n)*?/ex\r\n")
# voxt_uti renames in place: on FAT its index keeps no first slot.
UTI_DIRS = ("ARCH/BULL/",)
FAT_MODULES = ["nls/nls_cp437.ko", "nls/nls_iso8859-1.ko", "fat/fat.ko", "fat/vfat.ko"]


def message_numbers():
    """(category key, number) of each message, the categories interleaved."""
    queues = [[key] * count for key, _, _, _, _, count in CATEGORIES]
    out = []
    n = FIRST
    while any(queues):
        for q in queues:
            if q:
                out.append((q.pop(), n))
                n += 1
    return out


def description():
    lines = ["init dirmes=./ mail=./mail/ import=import.txt"]
    for key, rule, mode, months, owner, _ in CATEGORIES:
        lines.append("category %s * ARCH/%s/ %s %s %s %s" % (key, key, rule, mode, months, owner))
    lines += [
        "checkpoint %d" % FIRST,
        # An expired server file (the purge), a hand file, an old index that
        # is not the directory's first file, an OUI file the run replaces.
        "file ARCH/NEWS/AAA.TXT date=2020-01-01 time=00:00:00", "Expired long ago.", "end",
        "file ARCH/NEWS/HAND.TXT date=today-10 time=12:00:00", "Put here by hand.", "end",
        "file ARCH/NEWS/NEWS.IDX date=today-10 time=12:00:00", "", "An old index", "end",
        "file ARCH/WX/%06d date=today-2 time=00:00:00" % (FIRST + 2), "An older copy.", "end",
        "dir ARCH/BULL", "dir ARCH/SAT", "dir ARCH/MATH", "dir ARCH/OUT",
        "file import.txt"] + OLD_BLOCK + ["end"]
    for key, n in message_numbers():
        if key == "BULL":
            title = "B%d.TXT weekly bulletin" % n
        elif key == "MATH":
            title = "M%d.TXT proof" % n
        else:
            title = "%s number %d" % (key.capitalize(), n)
        lines.append("message %d to=%s from=F6ABC origin=F6ABC title=%s" % (n, key, title))
        lines += ["R:950305/1200 @F6ABC"]
        lines += ["Line %02d of message %d, long enough to pass the minimum size." % (k, n)
                  for k in range(1, 8 + n % 9)]
        lines.append("end")
    return "\n".join(lines) + "\n"


def news_name(n):
    return "%06d" % n


def command_lines():
    """25 command lines of the owner of NEWS: one file each, so that every
    prefix of the message is a state the check can name."""
    news = [n for key, n in message_numbers() if key == "NEWS"]
    lines = []
    for n in news[0:6]:
        lines.append("@D %s" % news_name(n))
    for n in news[6:13]:
        lines.append("@R %s R%s.LST" % (news_name(n), news_name(n)[2:]))
    for a, b in zip(news[13:19:2], news[14:20:2]):
        lines.append("@F %s %s" % (news_name(a), news_name(b)))
    for n in news[20:29]:
        lines.append("@M %s ARCH/OUT/%s" % (news_name(n), news_name(n)))
    return lines[:25]


def dos(text):
    return text.replace("\n", "\r\n").encode("cp437")


def command_message(lines):
    return dos("SP VOXT < F6ABC\nNEWS maintenance\n" + "".join(l + "\n" for l in lines) + "/EX\n")


IDLE_MESSAGE = dos("SP VOXT < F6ABC\nNEWS nothing\n/EX\n")

# ---- the guest ----------------------------------------------------------------

DUMP = r'''
import base64, json, os, sys
root, out = sys.argv[1], sys.argv[2]
tree = {"files": {}, "order": {}}
for dirpath, dirnames, filenames in os.walk(root):
    rel = os.path.relpath(dirpath, root)
    rel = "" if rel == "." else rel + "/"
    tree["order"][rel] = [e.name for e in os.scandir(dirpath) if e.is_file()]
    for name in filenames:
        path = os.path.join(dirpath, name)
        st = os.stat(path)
        try:
            with open(path, "rb") as f:
                data = f.read()
            err = ""
        except OSError as e:
            data, err = b"", str(e)
        tree["files"][rel + name] = [st.st_size, int(st.st_mtime),
                                     base64.b64encode(data).decode(), err]
with open(out + ".new", "w") as f:
    json.dump(tree, f)
    f.flush()
    os.fsync(f.fileno())
os.rename(out + ".new", out)
'''

CUT_CHECK = r'''
import os, sys
d = sys.argv[1]
with open(os.path.join(d, "LOST.BIN"), "wb") as f:
    f.write(b"u" * (1 << 20))
with open(os.path.join(d, "KEPT.BIN"), "wb") as f:
    f.write(b"k" * (1 << 20))
    f.flush()
    os.fsync(f.fileno())
fd = os.open(d, os.O_RDONLY)
os.fsync(fd)
os.close(fd)
'''


class Bed:
    def __init__(self, args, work):
        # Copies: a rebuild during the trials must not change the programs.
        self.voxt = os.path.join(work, "voxt")
        self.uti = os.path.join(work, "voxt_uti")
        shutil.copy2(args.voxt, self.voxt)
        shutil.copy2(args.uti, self.uti)
        # The unit tests beside the programs hold the vfat probe; strace stops it.
        tests = os.path.join(os.path.dirname(os.path.abspath(args.voxt)), "voxt_tests")
        self.tests = ""
        if os.path.exists(tests) and shutil.which("strace"):
            self.tests = os.path.join(work, "voxt_tests")
            shutil.copy2(tests, self.tests)
        self.work = work
        self.after = args.after
        self.uml = shutil.which("linux.uml")
        mods = [d for d in sorted(os.listdir("/usr/lib/uml/modules"))] if os.path.isdir(
            "/usr/lib/uml/modules") else []
        self.modules = os.path.join("/usr/lib/uml/modules", mods[0], "kernel/fs") if mods else ""
        self.count = 0
        self.lock = threading.Lock()
        with open(os.path.join(work, "dump.py"), "w") as f:
            f.write(DUMP)
        with open(os.path.join(work, "cutcheck.py"), "w") as f:
            f.write(CUT_CHECK)

    def new_dir(self, label):
        with self.lock:
            self.count += 1
            n = self.count
        d = os.path.join(self.work, "%04d-%s" % (n, label))
        os.makedirs(os.path.join(d, "uml"))
        os.makedirs(os.path.join(d, "mnt"))
        return d

    def boot(self, d, image, fs, job, cut=None, timeout=300, fresh=False):
        """Boots with image as /dev/ubda mounted on d/mnt and runs the shell
        lines of job in the host tree. Without cut, the volume is unmounted
        and the guest halts; with cut(start, end, console) -> delay, the whole
        user-mode Linux is killed that long after the program started (end
        None) or ended. Gives the console text and, for a cut, the instant."""
        mnt = os.path.join(d, "mnt")
        lines = ["#!/bin/sh", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                 "export PATH TZ=UTC LC_ALL=C HOME=/root VOXT_LOCK_TIMEOUT=5",
                 "mount -t proc proc /proc"]
        if fs == "vfat":
            lines += ['insmod %s/%s 2>/dev/null' % (self.modules, m) for m in FAT_MODULES]
            opts = "-t vfat -o tz=UTC,shortname=mixed"
        else:
            opts = "-t ext4"
        lines += ["if ! mount %s /dev/ubda %s; then echo BED-MOUNT-FAILED; else" % (opts, mnt),
                  "cd %s" % mnt]
        if fresh:
            lines += ["mkdir host"]
        # Never anywhere but on the volume: the guest's root is this machine's.
        lines += ["if cd %s/host; then" % mnt, ":"] + job + ["else echo BED-NO-HOST; fi"]
        if cut is None:
            lines += ["cd /", "umount %s && echo BED-UMOUNTED" % mnt, "sync"]
        else:
            lines += ["sleep 100000"]
        lines += ["fi",
                  "python3 -c 'import ctypes; ctypes.CDLL(None).reboot(0x4321FEDC)'",
                  "sleep 5"]
        init = os.path.join(d, "init.sh")
        with open(init, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(init, 0o755)
        console = os.path.join(d, "console.%d.log" % int(time.time() * 1000))
        umid = "bed%d_%s" % (os.getpid(), os.path.basename(d))
        cmd = [self.uml, "mem=96M", "root=/dev/root", "rootfstype=hostfs", "rootflags=/", "rw",
               "ubd0=" + image, "init=" + init, "uml_dir=" + os.path.join(d, "uml"),
               "umid=" + umid, "con=null", "con0=fd:0,fd:1"]
        env = dict(os.environ, TMPDIR=os.path.join(d, "uml"))
        with open(console, "wb") as out:
            proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, env=env, start_new_session=True)
        began = time.time()
        start = end = None
        instant = None
        kill_at = float("inf")
        try:
            while True:
                if proc.poll() is not None:
                    break
                if time.time() - began > timeout:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
                    raise RuntimeError("the guest hung: " + console)
                text = read_text(console)
                now = time.time()
                if start is None and "BED-START" in text:
                    start = now
                    delay = cut(False) if cut else None
                    if delay is not None:
                        kill_at = start + delay
                if start is not None and end is None and "BED-END" in text:
                    end = now
                    delay = cut(True) if cut else None
                    if delay is not None:
                        kill_at = end + delay
                if "BED-MOUNT-FAILED" in text or "BED-NO-HOST" in text:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
                    raise RuntimeError("the guest did not mount its volume: " + console)
                if start is not None and now >= kill_at:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
                    instant = ("after the end", now - end) if end else ("during the run",
                                                                        now - start)
                    break
                time.sleep(0.003)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        text = read_text(console)
        if cut is None and ("BED-UMOUNTED" not in text or "BED-NO-HOST" in text):
            raise RuntimeError("the guest did not unmount its volume: " + console)
        return text, instant, (end - start if start and end else None)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def fsck(image, fs):
    if fs == "vfat":
        p = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
        lines = [l for l in p.stdout.splitlines() + p.stderr.splitlines()
                 if l.strip() and not l.startswith("fsck.fat ") and
                 not re.match(r"^\S+: \d+ files, \d+/\d+ clusters$", l) and
                 "Leaving filesystem unchanged" not in l]
    else:
        # The file system's log replayed on a copy, as the next mount does: what is
        # left is what the cut did. The free counts ext4 keeps lazily.
        copy = image + ".fsck"
        copy_image(image, copy)
        subprocess.run(["e2fsck", "-E", "journal_only", "-y", copy], capture_output=True)
        p = subprocess.run(["e2fsck", "-fn", copy], capture_output=True, text=True)
        os.unlink(copy)
        lines = [l for l in p.stdout.splitlines() + p.stderr.splitlines()
                 if l.strip() and not re.match(r"^(e2fsck |Pass \d|\S+: \d+/\d+ files)", l)
                 and not re.match(r"^(Free (blocks|inodes) count wrong|Fix\? no)", l)]
    return p.returncode, lines


def only_dirty_bit(lines):
    text = "\n".join(lines)
    rest = re.sub(r"(?m)^.*([Dd]irty bit is set|Fs was not properly unmounted|"
                  r"Some data may be corrupt|Automatically removing dirty bit|"
                  r"Perform changes \? \(y/n\)|\*\*\* Filesystem was changed \*\*\*|"
                  r"The changes have not yet been written|Remove dirty bit|"
                  r"^ *\d+\) ).*$", "", text)
    return not rest.strip()


def only_lost_clusters(lines):
    text = "\n".join(lines)
    rest = re.sub(r"(?m)^.*([Dd]irty bit|not properly unmounted|data may be corrupt|"
                  r"[Rr]eclaim|unused clusters|Free cluster summary|Perform changes|"
                  r"Filesystem was changed|changes have not yet been written|"
                  r"^ *\d+\) ).*$", "", text)
    return not rest.strip()


def rename_ghost(tree, found, told):
    """The old name of a rename cut between its two flushes on FAT, when that
    is all fsck finds and the sysop was told of it; else None."""
    files = tree["files"]
    for line in command_lines():
        words = line.split()
        if words[0] != "@R":
            continue
        old, new = "ARCH/NEWS/" + words[1], "ARCH/NEWS/" + words[2]
        if old not in files or new not in files or \
                files[old]["bytes"] != files[new]["bytes"] or \
                files[old]["mtime"] != files[new]["mtime"] or not files[old]["bytes"]:
            continue
        if not re.search(r"'[^']*/%s' is the old FAT entry of '[^']*/%s'.*fsck\.fat" % (
                re.escape(old), re.escape(new)), told):
            continue
        lines = [l.strip() for l in found]
        for first, second in ((old, new), (new, old)):
            block = ["/host/%s  and" % first, "/host/%s" % second, "share clusters.",
                     "Truncating second to 0 bytes.", "/host/%s" % second,
                     "File size is %d bytes, cluster chain length is 0 bytes." %
                     len(files[second]["bytes"]), "Truncating file to 0 bytes."]
            for at in range(len(lines) - len(block) + 1):
                if lines[at:at + len(block)] == block and \
                        only_dirty_bit(lines[:at] + lines[at + len(block):]):
                    return old
    return None


def without(tree, rel):
    if not rel:
        return tree
    return {"files": {k: v for k, v in tree["files"].items() if k != rel},
            "order": tree["order"]}


def load(path):
    with open(path) as f:
        tree = json.load(f)
    files = {}
    for rel, (size, mtime, data, err) in tree["files"].items():
        files[rel] = {"size": size, "mtime": mtime, "bytes": base64.b64decode(data), "err": err}
    return {"files": files, "order": tree["order"]}


# ---- the checks -----------------------------------------------------------------

def report_lines(import_bytes):
    """Report lines (not the block heads) of every block after the old one."""
    out = {}
    text = import_bytes[len(dos("\n".join(OLD_BLOCK) + "\n")):]
    for block in BLOCK.findall(text):
        lines = block.split(b"\r\n")[:-1]
        for line in lines[5:-1]:  # "#", SP, title, subtitle, empty line ... "/ex"
            out[line] = out.get(line, 0) + 1
    return out


def blocks_problem(import_bytes):
    head = dos("\n".join(OLD_BLOCK) + "\n")
    if not import_bytes.startswith(head):
        return "the old block is gone"
    rest = BLOCK.sub(b"", import_bytes[len(head):])
    return "" if not rest else "not whole blocks: %r" % rest[:80]


def is_index(rel):
    return rel.upper().endswith(".IDX")


def arch(files):
    return {k: v for k, v in files.items() if k.startswith("ARCH/") and not is_index(k)}


def index_problems(tree, fs, unordered=()):
    out = []
    for rel, f in tree["files"].items():
        if not is_index(rel):
            continue
        d = os.path.dirname(rel) + "/"
        if f["err"]:
            out.append("%s cannot be read: %s" % (rel, f["err"]))
            continue
        text = f["bytes"]
        if text and not text.endswith(b"\r\n"):
            out.append("%s is cut" % rel)
        listed = sorted(l.split(b" ")[0].decode("latin-1")
                        for l in text.split(b"\r\n")[3:] if l)
        present = sorted(os.path.basename(k) for k in tree["files"]
                         if os.path.dirname(k) + "/" == d and not is_index(k))
        if listed != present:
            out.append("%s lists %s, its directory holds %s" %
                       (rel, " ".join(sorted(set(listed) - set(present))) or "-",
                        " ".join(sorted(set(present) - set(listed))) or "-"))
        if fs == "vfat" and d not in unordered and \
                tree["order"].get(d, [None])[0] != os.path.basename(rel):
            out.append("%s is not the first entry of %s" % (rel, d))
    return out


def leftovers(tree):
    return ["%s is left" % rel for rel in tree["files"] if TEMP_NAME.match(os.path.basename(rel))]


def same_archives(now, want, label):
    out = []
    a, b = arch(now["files"]), arch(want["files"])
    for rel in sorted(set(a) | set(b)):
        if rel not in a:
            out.append("%s: %s is missing" % (label, rel))
        elif rel not in b:
            out.append("%s: %s is there, not after the uncut run" % (label, rel))
        elif a[rel]["bytes"] != b[rel]["bytes"]:
            out.append("%s: %s has %d bytes, %d after the uncut run%s" % (
                label, rel, a[rel]["size"], b[rel]["size"],
                " (" + a[rel]["err"] + ")" if a[rel]["err"] else ""))
        elif a[rel]["mtime"] != b[rel]["mtime"]:
            out.append("%s: %s has lost its stamp" % (label, rel))
    return out


def line_problems(have, want, extra_ok):
    out = []
    for line, n in want.items():
        if have.get(line, 0) < n:
            out.append("report line lost: %s" % line.decode("latin-1"))
    for line, n in have.items():
        allowed = want.get(line, 0) + extra_ok.get(line, 0)
        if n > allowed:
            out.append("report line sent %d time(s) too often: %s" % (n - allowed,
                                                                        line.decode("latin-1")))
    return out


# ---- the programs -------------------------------------------------------------------

class Programs:
    def __init__(self, bed):
        self.bed = bed

    def archive(self, log):
        return ["echo BED-START", "%s %s >%s 2>&1" % (self.bed.voxt, " ".join(ARCHIVE_ARGS), log),
                "echo BED-END $?"]

    def archive_until_done(self, log):
        voxt = "%s %s" % (self.bed.voxt, " ".join(ARCHIVE_ARGS))
        return ["for i in 1 2 3; do %s >>%s 2>&1 && break; done; echo BED-RC $?" % (voxt, log)]

    def command(self, log, message="CMD.TXT"):
        return ["echo BED-START", "%s %s >%s 2>&1" % (self.bed.voxt, message, log),
                "echo BED-END $?"]

    def uti(self, log):
        return ["echo BED-START", "echo o | %s ARCH/BULL/ BULL >%s 2>&1" % (self.bed.uti, log),
                "echo BED-END $?"]

    def dump(self, d, name):
        return ["python3 %s . %s" % (os.path.join(self.bed.work, "dump.py"), os.path.join(d, name))]


def copy_image(src, dst):
    subprocess.run(["cp", "--sparse=always", src, dst], check=True)


class Scenario:
    """The golden images and the uncut runs of one file system."""

    def __init__(self, bed, fs, programs):
        self.bed, self.fs, self.p = bed, fs, Programs(bed)
        self.programs = programs
        d = bed.new_dir("prep-" + fs)
        self.dir = d
        host = os.path.join(d, "hosttree")
        hosttree.build(description(), host)
        with open(os.path.join(host, "CMD.TXT"), "wb") as f:
            f.write(command_message(command_lines()))
        with open(os.path.join(host, "IDLE.TXT"), "wb") as f:
            f.write(IDLE_MESSAGE)
        for j in range(len(command_lines()) + 1):
            with open(os.path.join(host, "CMD%02d.TXT" % j), "wb") as f:
                f.write(command_message(command_lines()[:j]))
        self.golden_archive = os.path.join(d, "archive.img")
        empty = os.path.join(d, "empty.img")
        if fs == "vfat":
            subprocess.run(["mkfs.fat", "-C", "-n", "VOXTBED", empty, str(48 * 1024)],
                           check=True, capture_output=True)
        else:
            subprocess.run(["truncate", "-s", "48M", empty], check=True)
            subprocess.run(["mkfs.ext4", "-F", "-q", empty], check=True, capture_output=True)
        # Filled from inside the guest: the kernel's driver lays the tree out.
        copy_image(empty, self.golden_archive)
        bed.boot(d, self.golden_archive, fs, ["cp -rp %s/. ." % host], fresh=True)
        # The archive run done: the tree the command run and voxt_uti start from.
        self.golden_done = os.path.join(d, "done.img")
        copy_image(self.golden_archive, self.golden_done)
        text, _, _ = bed.boot(d, self.golden_done, fs, self.p.archive(os.path.join(d, "prep.log")))
        if "BED-END 0" not in text:
            raise RuntimeError("the archive run of the preparation failed: " + d)

    def references(self, pool):
        """The uncut runs, each on its own copy (in parallel)."""
        jobs = {}

        def uncut(label, golden, job_of):
            d = self.bed.new_dir("ref-%s-%s" % (self.fs, label))
            img = os.path.join(d, "volume.img")
            copy_image(golden, img)
            text, _, length = self.bed.boot(d, img, self.fs, job_of(d) + self.p.dump(d, "tree.json"))
            if "BED-END 0" not in text and "BED-RC 0" not in text:
                raise RuntimeError("the uncut run %s failed: %s" % (label, d))
            return load(os.path.join(d, "tree.json")), length

        p = self.p
        if "archive" in self.programs:
            jobs["archive"] = pool.submit(uncut, "archive", self.golden_archive,
                                          lambda d: p.archive(os.path.join(d, "run.log")))
        if "command" in self.programs:
            jobs["command"] = pool.submit(
                uncut, "command", self.golden_done,
                lambda d: p.command(os.path.join(d, "run.log")) +
                p.archive_until_done(os.path.join(d, "run2.log")))
            jobs["twice"] = pool.submit(
                uncut, "twice", self.golden_done,
                lambda d: p.command(os.path.join(d, "run.log")) +
                p.command(os.path.join(d, "run2.log"), "CMD.TXT"))
            for j in range(len(command_lines()) + 1):
                jobs["prefix%02d" % j] = pool.submit(
                    uncut, "prefix%02d" % j, self.golden_done,
                    lambda d, j=j: p.command(os.path.join(d, "run.log"), "CMD%02d.TXT" % j))
        if "uti" in self.programs:
            jobs["uti"] = pool.submit(uncut, "uti", self.golden_done,
                                      lambda d: p.uti(os.path.join(d, "run.log")))
        self.ref = {}
        self.length = {}
        for k, job in jobs.items():
            self.ref[k], self.length[k] = job.result()
        if "command" in self.programs:
            once = report_lines(self.ref["command"]["files"]["import.txt"]["bytes"])
            twice = report_lines(self.ref["twice"]["files"]["import.txt"]["bytes"])
            # What a second run of the message says of the steps done already.
            self.again = {l: n - once.get(l, 0) for l, n in twice.items() if n > once.get(l, 0)}
        for k, tree in self.ref.items():
            problems = index_problems(tree, self.fs, UTI_DIRS if k == "uti" else ()) + \
                leftovers(tree)
            if problems:
                raise RuntimeError("the uncut run %s: %s" % (k, "; ".join(problems)))

    def trial(self, program, after, rng):
        d = self.bed.new_dir("trial-%s-%s" % (self.fs, program))
        img = os.path.join(d, "volume.img")
        golden = self.golden_archive if program == "archive" else self.golden_done
        copy_image(golden, img)
        length = self.length[program] or 0.5
        mid_delay = rng.uniform(0, 0.9 * length)
        after_delay = rng.uniform(0, self.bed.after)

        def cut(ended):
            if not after:
                return None if ended else mid_delay
            return after_delay if ended else None

        p = self.p
        log = os.path.join(d, "cut.log")
        job = {"archive": p.archive, "command": p.command, "uti": p.uti}[program](log)
        _, instant, _ = self.bed.boot(d, img, self.fs, job, cut=cut)
        return self.after_cut(program, d, img, instant)

    def rename_cut(self, step, repair):
        """A command run stopped on vfat between the two flushes of the
        rename of command line step (its file's flush made, its directory's
        not), the machine cut, then, with repair, fsck.fat -a run over the
        volume as a boot does; then the trial goes on as any other."""
        d = self.bed.new_dir("rename-cut-%d%s" % (step, "-repaired" if repair else ""))
        img = os.path.join(d, "volume.img")
        copy_image(self.golden_done, img)
        host = os.path.join(d, "mnt", "host")
        news = os.path.join(host, "ARCH", "NEWS")
        words = command_lines()[step].split()
        renamed = os.path.join(news, words[2])
        trace = os.path.join(d, "trace.log")
        # First the count of the directory's flushes up to that rename's.
        count = [
            "strace -f -qq -y -o %s -P %s -P %s -e trace=fsync %s CMD.TXT "
            ">/dev/null 2>&1" % (trace, news, renamed, self.bed.voxt)]
        self.bed.boot(d, img, self.fs, count)
        copy_image(self.golden_done, img)
        # The rename's own flush of its file comes first (the file had no
        # flush before), then the directory's: the one to stop at.
        n, flushes, renamed_flushed = 0, 0, False
        for line in read_text(trace).splitlines():
            if not line.split(" ", 1)[-1].lstrip().startswith("fsync("):
                continue
            if renamed + ">" in line:
                renamed_flushed = True
            elif news + ">" in line:
                flushes += 1
                if renamed_flushed:
                    n = flushes
                    break
        if n <= 0:
            raise RuntimeError("no flush of ARCH/NEWS after the rename of %s: %s" % (words[1], trace))
        job = ["echo BED-START",
               "strace -f -qq -o /dev/null -P %s -e trace=fsync "
               "-e inject=fsync:error=EIO:signal=SIGUSR1:when=%d %s CMD.TXT >%s 2>&1" % (
                   news, n, self.bed.voxt, os.path.join(d, "cut.log")),
               "echo BED-END $?"]
        _, instant, _ = self.bed.boot(d, img, self.fs, job, cut=lambda ended: 0.0 if ended else None)
        instant = ("at a rename, fsck -a" if repair else "at a rename", 0.0)
        if repair:
            subprocess.run(["fsck.fat", "-a", img], capture_output=True)
        result = self.after_cut("command", d, img, instant)
        result["rename"] = (words[1], words[2], repair)
        return result

    def group_cut(self, call="renameat2", when=1, label="at a group's first rename"):
        """A command run on ext4 killed at a call of its group (strace
        refuses it and signals the run; by default its first rename, after
        the deletes before it): the journal is then committed by the flush
        of another file, as any process may do at any instant, and the
        machine cut. The steps before it are on disk then, and the lines
        that tell of them must be too: unflushed, they are not (their file's
        blocks wait for their own flush)."""
        d = self.bed.new_dir("group-cut-%s-%d" % (call, when))
        img = os.path.join(d, "volume.img")
        copy_image(self.golden_done, img)
        commit = ("python3 -c 'import os; f = os.open(\"../bed-commit\", "
                  "os.O_WRONLY | os.O_CREAT); os.write(f, b\"x\"); os.fsync(f)'")
        job = ["echo BED-START",
               "strace -f -qq -o /dev/null -e trace=%s "
               "-e inject=%s:error=EIO:signal=SIGUSR1:when=%d %s CMD.TXT >%s 2>&1" % (
                   call, call, when, self.bed.voxt, os.path.join(d, "cut.log")),
               commit,
               "echo BED-END $?"]
        self.bed.boot(d, img, self.fs, job, cut=lambda ended: 0.0 if ended else None)
        return self.after_cut("command", d, img, (label, 0.0))

    def after_cut(self, program, d, img, instant):
        p = self.p
        rc_cut, found_cut = fsck(img, self.fs)
        rerun = []
        if program == "archive":
            rerun = p.archive_until_done(os.path.join(d, "rerun.log"))
        elif program == "command":
            rerun = (["%s IDLE.TXT >%s 2>&1; echo BED-IDLE $?" % (self.bed.voxt,
                                                                 os.path.join(d, "idle.log"))] +
                     p.dump(d, "finished.json") +
                     ["%s CMD.TXT >%s 2>&1; echo BED-AGAIN $?" % (self.bed.voxt,
                                                                 os.path.join(d, "again.log"))] +
                     p.archive_until_done(os.path.join(d, "rerun.log")))
        else:
            rerun = ["echo o | %s ARCH/BULL/ BULL >%s 2>&1; echo BED-UTI $?" %
                     (self.bed.uti, os.path.join(d, "rerun.log"))]
        text, _, _ = self.bed.boot(d, img, self.fs, rerun + p.dump(d, "tree.json"))
        rc_after, found_after = fsck(img, self.fs)
        tree = load(os.path.join(d, "tree.json"))
        fsck_problem = False
        if found_after and not only_dirty_bit(found_after):
            fsck_problem = True
        ghost = None
        if fsck_problem and program == "command" and self.fs == "vfat" and \
                instant[0] != "after the end":
            ghost = rename_ghost(tree, found_after, read_text(os.path.join(d, "idle.log")))
        problems = self.check(program, tree, d, text, ghost)
        result = {"fs": self.fs, "program": program, "when": instant[0], "at": instant[1],
                  "dir": d, "problems": problems, "fsck_cut": found_cut, "fsck_after": found_after,
                  "tear": False, "ghost": ghost}
        if fsck_problem:
            if instant[0] != "after the end" and self.fs == "vfat" and (
                    ghost or only_lost_clusters(found_after)) and not problems:
                result["tear"] = True
            else:
                problems.append("fsck after the rerun: " + " | ".join(found_after[:6]))
        return result

    def check(self, program, tree, d, console, ghost=None):
        """ghost: the old name of a rename cut on FAT, which the archives are
        compared without (it is in its directory and its index)."""
        out = index_problems(tree, self.fs, UTI_DIRS if program == "uti" else ()) + \
            leftovers(tree)
        files = tree["files"]
        tree = without(tree, ghost)
        if program == "archive":
            ref = self.ref["archive"]
            if "BED-RC 0" not in console:
                out.append("the rerun did not end well")
            out += same_archives(tree, ref, "after the rerun")
            for rel in ("VOXT.SRV", "DIRMES.SYS"):
                if files.get(rel, {}).get("bytes") != ref["files"][rel]["bytes"]:
                    out.append("%s differs from the uncut run's" % rel)
            imp = files.get("import.txt", {"bytes": b""})["bytes"]
            out += line_problems(report_lines(imp),
                                 report_lines(ref["files"]["import.txt"]["bytes"]), {})
        elif program == "command":
            ref = self.ref["command"]
            if "BED-IDLE 0" not in console or "BED-AGAIN 0" not in console:
                out.append("a rerun did not end well")
            if "BED-RC 0" not in console:
                out.append("the archive run after the command did not end well")
            out += same_archives(tree, ref, "after the reruns")
            finished = without(load(os.path.join(d, "finished.json")), ghost)
            best = None
            for j in range(len(command_lines()) + 1):
                found = same_archives(finished, self.ref["prefix%02d" % j], "finished")
                if best is None or len(found) < len(best[1]):
                    best = (j, found)
                if not found:
                    break
            if best[1]:
                out.append("finished killed run is no prefix of the commands (nearest %d lines): %s"
                           % (best[0], "; ".join(best[1][:4])))
            imp = files.get("import.txt", {"bytes": b""})["bytes"]
            out += line_problems(report_lines(imp),
                                 report_lines(ref["files"]["import.txt"]["bytes"]), self.again)
        else:
            ref = self.ref["uti"]
            if "BED-UTI 0" not in console:
                out.append("the rerun of voxt_uti did not end well")
            out += same_archives(tree, ref, "after the rerun")
            for rel, f in ref["files"].items():
                if is_index(rel) and files.get(rel, {}).get("bytes") != f["bytes"]:
                    out.append("%s differs from the uncut run's" % rel)
        imp = files.get("import.txt", {"bytes": b""})["bytes"]
        if blocks_problem(imp):
            out.append("import.txt: " + blocks_problem(imp))
        return out


def cut_check(bed, fs):
    """A file written without a flush is lost by the cut; one flushed with its
    directory is whole."""
    d = bed.new_dir("cutcheck-" + fs)
    img = os.path.join(d, "volume.img")
    if fs == "vfat":
        subprocess.run(["mkfs.fat", "-C", img, str(16 * 1024)], check=True, capture_output=True)
    else:
        subprocess.run(["truncate", "-s", "32M", img], check=True)
        subprocess.run(["mkfs.ext4", "-F", "-q", img], check=True, capture_output=True)
    bed.boot(d, img, fs, [], fresh=True)
    job = ["echo BED-START", "python3 %s ." % os.path.join(bed.work, "cutcheck.py"),
           "echo BED-END $?"]
    bed.boot(d, img, fs, job, cut=lambda ended: 2.0 if ended else None)
    bed.boot(d, img, fs, ["python3 %s . %s" % (os.path.join(bed.work, "dump.py"),
                                               os.path.join(d, "tree.json"))])
    files = load(os.path.join(d, "tree.json"))["files"]
    kept = files.get("KEPT.BIN", {}).get("bytes") == b"k" * (1 << 20)
    lost = files.get("LOST.BIN", {}).get("bytes") != b"u" * (1 << 20)
    return kept, lost


def chain_check(bed):
    """On vfat the kernel's flush of a file writes its entry (size, first
    cluster) first, then the FAT. So after a write the platform must have put
    the file's data and clusters on disk before that flush; after a rename,
    nothing of it (the new entry holds its size and clusters only once the
    file is flushed). Each probe of the unit tests is stopped (killed by a
    signal, its flush not made) as it begins its flush of the file, and the
    machine cut. Gives a list of what went wrong."""
    d = bed.new_dir("chaincheck-vfat")
    img = os.path.join(d, "volume.img")
    subprocess.run(["mkfs.fat", "-S", "512", "-s", "4", "-C", img, str(16 * 1024)], check=True,
                   capture_output=True)
    host = os.path.join(d, "mnt", "host")
    bed.boot(d, img, "vfat", ["python3 -c 'open(\"OLD.TXT\", \"wb\").write(b\"o\" * 3000)'"],
             fresh=True)
    saved = os.path.join(d, "renamed.img")
    problems = []
    for probe, name in (("WritesAFileOfThreeClustersAndSyncsIt", "PROBE.TXT"),
                        ("RenamesAFlushedFileAndSyncsIt", "NEW.TXT")):
        path = os.path.join(host, name)
        log = os.path.join(d, name + ".log")
        job = ["echo BED-START",
               "VOXT_FAT_PROBE_DIR=%s strace -f -qq -o /dev/null -P %s -e trace=fsync,fdatasync "
               "-e inject=fsync,fdatasync:error=EIO:signal=SIGUSR1:when=1 %s "
               "--gtest_filter=PosixFatProbe.%s >%s 2>&1" % (host, path, bed.tests, probe, log),
               "echo BED-END $?"]
        shutil.copyfile(img, saved)
        bed.boot(d, img, "vfat", job, cut=lambda ended: 0.0 if ended else None)
        _, found = fsck(img, "vfat")
        text = "\n".join(found)
        said = read_text(log)
        if "User defined signal" not in said and "SIGUSR1" not in said:
            problems.append("%s was not stopped at its flush: %s" % (probe, said.strip()[-200:]))
        m = re.search(r"Reclaimed (\d+) unused clusters? \((\d+) bytes\)", text)
        if name == "PROBE.TXT":
            if not (m and int(m.group(2)) >= 5000 and only_lost_clusters(found)):
                problems.append("a written file's clusters were not on disk before its entry "
                                "(fsck: %s)" % (" | ".join(found[:4]) or "nothing"))
            shutil.copyfile(saved, img)  # the rename starts from a whole volume
        elif not only_dirty_bit(found):
            problems.append("a renamed file's new entry was on disk before its flush "
                            "(fsck: %s)" % " | ".join(found[:4]))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("voxt")
    ap.add_argument("uti")
    ap.add_argument("--trials", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=0)
    ap.add_argument("--after", type=float, default=35.0)
    ap.add_argument("--fs", default="ext4,vfat")
    ap.add_argument("--programs", default="archive,command,uti")
    ap.add_argument("--seed", type=int, default=20)
    ap.add_argument("--keep", default="")
    ap.add_argument("--rename-cuts", default="some", choices=("some", "all"))
    args = ap.parse_args()

    if not shutil.which("linux.uml"):
        print("power_cut_bed: skipped: user-mode Linux (linux.uml) is not installed;"
              " apt-get install user-mode-linux kmod mtools dosfstools e2fsprogs")
        return 77
    with open(args.voxt, "rb") as f:
        if b"__asan_init" in f.read():
            print("power_cut_bed: skipped: AddressSanitizer programs cannot run under "
                  "user-mode Linux; the build without sanitizers runs this test")
            return 77
    for tool in ("mkfs.fat", "fsck.fat", "mkfs.ext4", "e2fsck"):
        if not shutil.which(tool):
            print("power_cut_bed: FAIL - %s is not installed (dosfstools, e2fsprogs)" % tool)
            return 1
    jobs = args.jobs or max(4, 3 * (os.cpu_count() or 2))
    work = args.keep or tempfile.mkdtemp(prefix="voxt-bed.")
    os.makedirs(work, exist_ok=True)
    bed = Bed(args, work)
    fss = args.fs.split(",")
    programs = args.programs.split(",")
    rng = random.Random(args.seed)
    began = time.time()
    failed = False
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            checks = {fs: pool.submit(cut_check, bed, fs) for fs in fss}
            chain = pool.submit(chain_check, bed) if "vfat" in fss and bed.tests else None
            scenarios = {fs: pool.submit(Scenario, bed, fs, programs) for fs in fss}
            for fs, job in checks.items():
                kept, lost = job.result()
                print("%s cut check: flushed file %s, unflushed file %s" %
                      (fs, "kept" if kept else "NOT KEPT", "lost" if lost else "NOT LOST"))
                if not (kept and lost):
                    print("FAIL the cut does not behave as a power cut on %s" % fs)
                    failed = True
            if chain:
                problems = chain.result()
                print("vfat flush order: %s" % ("a written file's clusters before its entry, "
                                                "a renamed file's entry with its flush"
                                                if not problems else "WRONG"))
                for p in problems:
                    print("FAIL " + p)
                    failed = True
            scen = {fs: job.result() for fs, job in scenarios.items()}
            for s in scen.values():
                s.references(pool)
                print("%s uncut runs: %s" % (s.fs, ", ".join(
                    "%s %.2f s" % (k, s.length[k]) for k in programs)))
            trials = []
            for fs in fss:
                for program in programs:
                    for i in range(args.trials):
                        trials.append(pool.submit(scen[fs].trial, program, i % 2 == 1,
                                                  random.Random(rng.random())))
            if "ext4" in scen and "command" in programs and shutil.which("strace"):
                trials.append(pool.submit(scen["ext4"].group_cut))
                # The group's deletes come in the order of its commands: six
                # @D, then (after the renames) each join's source, then each
                # move's, once its copy has its name.
                deletes = [l.split()[0] for l in command_lines() if l[:2] in ("@D", "@F", "@M")]
                for op, label in (("@F", "at the second join's source"), ("@M", "at the first move's source")):
                    at = [i for i, o in enumerate(deletes) if o == op][1 if op == "@F" else 0]
                    trials.append(pool.submit(scen["ext4"].group_cut, "unlink", at + 1, label))
            if "vfat" in scen and "command" in programs and shutil.which("strace"):
                renames = [i for i, l in enumerate(command_lines()) if l.startswith("@R")]
                for step in renames if args.rename_cuts == "all" else renames[:1] + renames[-1:]:
                    for repair in (False, True):
                        trials.append(pool.submit(scen["vfat"].rename_cut, step, repair))
            results = [t.result() for t in trials]
    finally:
        if not args.keep and not failed:
            pass
    table = {}
    for r in results:
        key = (r["fs"], r["program"], r["when"])
        row = table.setdefault(key, {"trials": 0, "breaks": 0, "tears": 0, "fsck_cut": 0,
                                     "fsck_after": 0})
        row["trials"] += 1
        row["breaks"] += bool(r["problems"])
        row["tears"] += r["tear"]
        row["fsck_cut"] += bool(r["fsck_cut"]) and not only_dirty_bit(r["fsck_cut"])
        row["fsck_after"] += bool(r["fsck_after"]) and not only_dirty_bit(r["fsck_after"])
    print()
    print("| file system | run | cut | trials | breaks | FAT tears apart | fsck after the cut "
          "| fsck after the rerun |")
    print("|---|---|---|---|---|---|---|---|")
    for key in sorted(table):
        row = table[key]
        print("| %s | %s | %s | %d | %d | %d | %d | %d |" % (
            key[0], key[1], key[2], row["trials"], row["breaks"], row["tears"], row["fsck_cut"],
            row["fsck_after"]))
    findings = {}
    for r in results:
        for l in r["fsck_cut"]:
            if not only_dirty_bit([l]):
                findings[(r["fs"], l.strip()[:70])] = findings.get((r["fs"], l.strip()[:70]), 0) + 1
    if findings:
        print("\nfsck findings after the cut (before the rerun), trials:")
        for (fs, l), n in sorted(findings.items()):
            print("  %s: %d x %s" % (fs, n, l))
    for r in results:
        if r["tear"]:
            print("TEAR %s %s cut %s +%.2f s: %s%s" % (
                r["fs"], r["program"], r["when"], r["at"],
                "the old entry %s of a rename is left sharing its clusters: " % r["ghost"]
                if r["ghost"] else "", " | ".join(r["fsck_after"][:4])))
    breaks = [r for r in results if r["problems"]]
    for r in breaks:
        print("BREAK %s %s cut %s +%.2f s (%s):" % (r["fs"], r["program"], r["when"], r["at"],
                                                    r["dir"]))
        for p in r["problems"][:8]:
            print("  " + p)
    print("%d trials, %d breaks, %.0f s" % (len(results), len(breaks), time.time() - began))
    if not args.keep and not breaks and not failed:
        shutil.rmtree(work, ignore_errors=True)
    elif not args.keep:
        print("the trials are kept in " + work)
    return 1 if breaks or failed else 0


if __name__ == "__main__":
    sys.exit(main())
