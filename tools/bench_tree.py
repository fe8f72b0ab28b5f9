#!/usr/bin/env python3
"""Writes and resets the host trees of tools/bench.sh.

The trees have the layout of floor.c, the plain C floor of the archive run:
DIRMES.SYS in the system directory, messages under MAIL/MAILd/M_nnnnnn.MES,
categories C01..Cnn matched by recipient, archived under ARCH/Cnn/ with the
number rule, NON mode.

  bench_tree.py archive DEST [--messages N] [--categories C] [--size BYTES]
                             [--existing K]
      N new messages of about BYTES spread over C categories; with K, the
      directory ARCH/C01/ already holds K files that the server did not write.
  bench_tree.py scan DEST [--records N]
      a DIRMES.SYS of N records, all below the checkpoint.
  bench_tree.py reset-archive DEST
      removes what a run wrote (archives, indexes, import file, checkpoint).
  bench_tree.py scan DEST --records N --new K
      ... of which K, scattered evenly, are new: numbered above the rest (the
      file is not in number order), each with its message file.
  bench_tree.py command DEST --files N
      ARCH/C01/ holds N server-written files and an index of 500 lines;
      ARCH/C02/, of the same owner, is where @M moves files to.
  bench_tree.py commands DEST --commands K --op D|R|X
      command.txt holds K commands @D (one file each) or @R (to a new name),
      or (X) a quarter each of @D, @R, @M (to ARCH/C02/) and @F (one file
      appended to another), on the files of the index first.
  bench_tree.py reset-command DEST
      puts back the files and the index of the command tree.
  bench_tree.py uti DEST --files N
      a directory of N files for voxt_uti (reset: the same command again).
"""

import argparse
import json
import os
import shutil
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hosttree  # noqa: E402

FIRST = 100000  # six-digit numbers: M_nnnnnn.MES and number names alike
OWNER = "ZQ0XW"
COMMAND_BODY = (b"Bulletin for category 1\r\nfrom  F6ABC  by  F6ABC\r\n" +
                b"x" * 2000 + b"\r\n")


def midnight_today():
    t = time.localtime()
    return time.mktime((t.tm_year, t.tm_mon, t.tm_mday, 0, 0, 0, 0, 0, -1))


def write_common(dest, categories, checkpoint):
    os.makedirs(dest, exist_ok=True)
    init = {"dirmes": "./", "mail": "./MAIL/", "import": "import.txt", "lines": 16}
    with open(os.path.join(dest, "INIT.SRV"), "wb") as f:
        f.write(hosttree.crlf_lines(hosttree.init_srv_lines(init)))
    with open(os.path.join(dest, "VOXT585.PAR"), "wb") as f:
        f.write(hosttree.crlf_lines(
            "C%02d * ARCH/C%02d/ @ NON 6 %s" % (c, c, OWNER) for c in range(1, categories + 1)))
    shutil.copyfile(os.path.join(hosttree.REPO, "data", "VOXT585.MSG"),
                    os.path.join(dest, "VOXT585.MSG"))
    with open(os.path.join(dest, "VOXT.SRV"), "wb") as f:
        f.write(struct.pack("<i", checkpoint))
    shutil.copyfile(os.path.join(dest, "VOXT.SRV"), os.path.join(dest, "VOXT.SRV.orig"))
    for c in range(1, categories + 1):
        os.makedirs(os.path.join(dest, "ARCH", "C%02d" % c), exist_ok=True)
    with open(os.path.join(dest, "bench.json"), "w") as f:
        json.dump({"categories": categories}, f)


def message_text(n, size):
    lines = ["R:951230/1200Z @:F6ABC.FRPA.FRA.EU #:%d [Lyon]" % n,
             "R:951230/1158Z @:F5KOB.FRPA.FRA.EU #:%d [Paris]" % n]
    filler = "Bulletin %d, a line of text of the kind a bulletin board carries." % n
    total = sum(len(x) + 2 for x in lines)
    while total < size:
        lines.append(filler)
        total += len(filler) + 2
    return hosttree.crlf_lines(lines)


def archive_tree(dest, messages, categories, size, existing):
    write_common(dest, categories, FIRST)
    with open(os.path.join(dest, "DIRMES.SYS"), "wb", buffering=1 << 20) as f:
        f.write(hosttree.pack_record("", "", FIRST + messages - 1, filler=bytes(56)))
        for i in range(messages):
            n = FIRST + i
            c = i % categories + 1
            f.write(hosttree.pack_record("B", "N", n, "F6ABC", "C%02d" % c, "F6ABC",
                                         "Bulletin %d for category %d" % (n, c), filler=bytes(56)))
            path = os.path.join(dest, hosttree.message_file_path("./MAIL/", n))
            if i < 10:
                os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as m:
                m.write(message_text(n, size))
    # Files the server did not write (stamped 10:00): never purged, never named.
    stamp = midnight_today() - 86400 * 40 + 36000
    body = b"A file put here by hand.\r\n"
    d = os.path.join(dest, "ARCH", "C01")
    for k in range(existing):
        p = os.path.join(d, "X%07d.TXT" % k)
        with open(p, "wb") as m:
            m.write(body)
        os.utime(p, (stamp, stamp))


def scan_tree(dest, records, new=0, categories=20, size=2048):
    """records - new old ones below the checkpoint; the new ones, numbered
    from the checkpoint on, stand every records // new records, the last of
    them last of the file (its number is the header's)."""
    old = records - new
    checkpoint = FIRST + old
    last = FIRST + records - 1
    write_common(dest, categories if new else 1, checkpoint)
    template = bytearray(hosttree.pack_record("B", "N", 0, "F6ABC", "C01", "F6ABC",
                                              "Old bulletin", filler=bytes(56)))
    every = records // new if new else 0
    with open(os.path.join(dest, "DIRMES.SYS"), "wb", buffering=1 << 20) as f:
        f.write(hosttree.pack_record("", "", last, filler=bytes(56)))
        chunk = bytearray()
        n_old, n_new = FIRST, checkpoint
        for k in range(records):
            if every and k % every == every - 1 and n_new <= last:
                i = n_new - checkpoint
                c = i % categories + 1
                chunk += hosttree.pack_record("B", "N", n_new, "F6ABC", "C%02d" % c, "F6ABC",
                                              "Bulletin %d for category %d" % (n_new, c),
                                              filler=bytes(56))
                path = os.path.join(dest, hosttree.message_file_path("./MAIL/", n_new))
                if i < 10:
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as m:
                    m.write(message_text(n_new, size))
                n_new += 1
            else:
                struct.pack_into("<i", template, 2, n_old)
                chunk += template
                n_old += 1
            if len(chunk) >= 1 << 20:
                f.write(chunk)
                chunk = bytearray()
        f.write(chunk)
    with open(os.path.join(dest, "bench.json"), "w") as f:
        json.dump({"categories": categories if new else 1, "first": checkpoint}, f)


def reset_archive(dest):
    with open(os.path.join(dest, "bench.json")) as f:
        categories = json.load(f)["categories"]
    for c in range(1, categories + 1):
        d = os.path.join(dest, "ARCH", "C%02d" % c)
        with os.scandir(d) as it:
            for e in it:
                if not e.name.startswith("X"):  # all but the hand-put files
                    os.unlink(e.path)
    for name in ("import.txt", "VOXT.DBG"):
        p = os.path.join(dest, name)
        if os.path.exists(p):
            os.unlink(p)
    # What the copy of the disk's limit wrote.
    shutil.rmtree(os.path.join(dest, "ARCH", "COPY"), ignore_errors=True)
    shutil.copyfile(os.path.join(dest, "VOXT.SRV.orig"), os.path.join(dest, "VOXT.SRV"))


def index_line(name, size, subject):
    line = name + " "
    line += "." * max(0, 15 - len(line)) + " "
    line += "%dk " % (size // 1000 + 1)
    line += "." * max(0, 23 - len(line)) + " "
    line += time.strftime("%d/%m/%y") + " "
    line += "." * max(0, 35 - len(line)) + " "
    return line + subject[:43]


def command_tree(dest, files):
    write_common(dest, 2, FIRST)
    d = os.path.join(dest, "ARCH", "C01")
    stamp = midnight_today()
    names = ["%07d" % (FIRST + k) for k in range(files)]
    for name in names:
        p = os.path.join(d, name)
        with open(p, "wb") as m:
            m.write(COMMAND_BODY)
        os.utime(p, (stamp, stamp))
    lines = ["", "Fichier       Taille     Date       Sujet", ""]
    lines += [index_line(n, len(COMMAND_BODY), "Bulletin for category 1")
              for n in sorted(names)[-500:][::-1]]
    with open(os.path.join(d, "C01.IDX"), "wb") as f:
        f.write(hosttree.crlf_lines(lines))
    shutil.copyfile(os.path.join(d, "C01.IDX"), os.path.join(dest, "C01.IDX.orig"))
    with open(os.path.join(dest, "bench.json"), "w") as f:
        json.dump({"categories": 2, "files": files, "op": "D", "names": [], "stamp": stamp}, f)
    write_commands(dest, 0, "D")


MIXED = "DRMF"


def mixed_ops(chosen):
    """(op, names) of the mixed commands: a join takes two files."""
    ops, k = [], 0
    while k < len(chosen):
        op = MIXED[len(ops) % 4]
        ops.append((op, chosen[k:k + 2] if op == "F" else chosen[k:k + 1]))
        k += len(ops[-1][1])
    return ops


def write_commands(dest, commands, op):
    """command.txt: K commands @D (one file each) or @R (to a new name), or
    mixed, on files of the index, spread over it."""
    with open(os.path.join(dest, "bench.json")) as f:
        state = json.load(f)
    names = ["%07d" % (FIRST + k) for k in range(state["files"])][::-1]
    wanted = commands + commands // 4 if op == "X" else commands
    step = max(1, min(500, len(names)) // max(1, wanted))
    chosen = (names[:500][::step] + names[500:])[:wanted]
    text = ["SP VOXT < %s" % OWNER, "C01 maintenance"]
    if op == "D":
        text += ["@D %s" % n for n in chosen]
    elif op == "R":
        text += ["@R %s Y%s" % (n, n[1:]) for n in chosen]
    else:
        for o, ns in mixed_ops(chosen):
            if o == "D":
                text.append("@D %s" % ns[0])
            elif o == "R":
                text.append("@R %s Y%s" % (ns[0], ns[0][1:]))
            elif o == "M":
                text.append("@M %s ARCH/C02/%s" % (ns[0], ns[0]))
            else:
                text.append("@F %s" % " ".join(ns))
    text.append("/EX")
    with open(os.path.join(dest, "command.txt"), "wb") as f:
        f.write(hosttree.crlf_lines(text))
    state.update(op=op, names=chosen)
    with open(os.path.join(dest, "bench.json"), "w") as f:
        json.dump(state, f)


def reset_command(dest):
    with open(os.path.join(dest, "bench.json")) as f:
        state = json.load(f)
    d = os.path.join(dest, "ARCH", "C01")
    if state["op"] == "X":
        ops = mixed_ops(state["names"])
    else:
        ops = [(state["op"], [n]) for n in state["names"]]
    for op, ns in ops:
        p = os.path.join(d, ns[0])
        if op == "R":
            q = os.path.join(d, "Y" + ns[0][1:])
            if os.path.exists(q):
                os.rename(q, p)
            continue
        if op == "M":
            q = os.path.join(dest, "ARCH", "C02", ns[0])
            if os.path.exists(q):
                os.unlink(q)
        for n in ns:  # deleted, moved away, joined: written anew
            p = os.path.join(d, n)
            with open(p, "wb") as m:
                m.write(COMMAND_BODY)
            os.utime(p, (state["stamp"], state["stamp"]))
    for name in ("C01.XDI",):
        if os.path.exists(os.path.join(d, name)):
            os.unlink(os.path.join(d, name))
    moved_to = os.path.join(dest, "ARCH", "C02")
    with os.scandir(moved_to) as it:
        for e in it:
            os.unlink(e.path)
    shutil.copyfile(os.path.join(dest, "C01.IDX.orig"), os.path.join(d, "C01.IDX"))
    for name in ("import.txt", "VOXT.DBG"):
        p = os.path.join(dest, name)
        if os.path.exists(p):
            os.unlink(p)


def uti_tree(dest, files):
    if os.path.exists(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    stamp = midnight_today()
    for k in range(files):
        p = os.path.join(dest, "F%05d.TXT" % (files - k))
        with open(p, "wb") as m:
            m.write(b"Subject of file %d\r\nbody\r\n" % k)
        os.utime(p, (stamp, stamp))


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="what", required=True)
    a = sub.add_parser("archive")
    a.add_argument("dest")
    a.add_argument("--messages", type=int, default=10000)
    a.add_argument("--categories", type=int, default=20)
    a.add_argument("--size", type=int, default=2048)
    a.add_argument("--existing", type=int, default=0)
    s = sub.add_parser("scan")
    s.add_argument("dest")
    s.add_argument("--records", type=int, default=1000000)
    s.add_argument("--new", type=int, default=0)
    r = sub.add_parser("reset-archive")
    r.add_argument("dest")
    c = sub.add_parser("command")
    c.add_argument("dest")
    c.add_argument("--files", type=int, required=True)
    k = sub.add_parser("commands")
    k.add_argument("dest")
    k.add_argument("--commands", type=int, required=True)
    k.add_argument("--op", choices=("D", "R", "X"), required=True)
    rc = sub.add_parser("reset-command")
    rc.add_argument("dest")
    u = sub.add_parser("uti")
    u.add_argument("dest")
    u.add_argument("--files", type=int, required=True)
    args = ap.parse_args()
    if args.what == "archive":
        archive_tree(args.dest, args.messages, args.categories, args.size, args.existing)
    elif args.what == "scan":
        scan_tree(args.dest, args.records, args.new)
    elif args.what == "reset-archive":
        reset_archive(args.dest)
    elif args.what == "command":
        command_tree(args.dest, args.files)
    elif args.what == "commands":
        write_commands(args.dest, args.commands, args.op)
    elif args.what == "reset-command":
        reset_command(args.dest)
    else:
        uti_tree(args.dest, args.files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
