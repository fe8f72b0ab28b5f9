#!/usr/bin/env python3
"""Writes the large host trees of tools/bench.sh.

  bench_tree.py scan DEST [--records N]
      a DIRMES.SYS of N records (default 1,000,000), all below the checkpoint,
      so the archive run reads every record and archives none.
  bench_tree.py archive DEST [--messages N] [--categories C] [--size BYTES]
      N new messages (default 10,000) of about BYTES (default 2048) spread over
      C NON categories (default 20) named by number, each in its own archive
      directory; every message is archived.
  bench_tree.py baseline-copy SRC DEST [--categories C]
      the file work of the archive run without its logic: copies the message
      files of SRC into C directories of DEST, keeping their stamps.
"""

import argparse
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hosttree  # noqa: E402

FIRST = 100000  # six-digit numbers: M_nnnnnn.MES and number names alike


def write_common(dest, categories, checkpoint):
    os.makedirs(dest, exist_ok=True)
    init = {"dirmes": "./", "mail": "./mail/", "import": "import.txt", "lines": 16}
    with open(os.path.join(dest, "INIT.SRV"), "wb") as f:
        f.write(hosttree.crlf_lines(hosttree.init_srv_lines(init)))
    with open(os.path.join(dest, "VOXT585.PAR"), "wb") as f:
        f.write(hosttree.crlf_lines(
            "CAT%02d * ARCH/CAT%02d/ @ NON 6 ZQ0XW" % (c, c) for c in range(1, categories + 1)))
    shutil.copyfile(os.path.join(hosttree.REPO, "data", "VOXT585.MSG"),
                    os.path.join(dest, "VOXT585.MSG"))
    with open(os.path.join(dest, "VOXT.SRV"), "wb") as f:
        f.write(struct.pack("<i", checkpoint))
    os.makedirs(os.path.join(dest, "ARCH"), exist_ok=True)


def category_of(i, categories):
    return i % categories + 1


def scan_tree(dest, records):
    last = FIRST + records - 1
    write_common(dest, 1, last + 1)
    template = bytearray(hosttree.pack_record("B", "N", 0, "F6ABC", "CAT01", "F6ABC",
                                              "Old bulletin", filler=bytes(56)))
    with open(os.path.join(dest, "DIRMES.SYS"), "wb", buffering=1 << 20) as f:
        f.write(hosttree.pack_record("", "", last, filler=bytes(56)))
        chunk = bytearray()
        for n in range(FIRST, last + 1):
            struct.pack_into("<i", template, 2, n)
            chunk += template
            if len(chunk) >= 1 << 20:
                f.write(chunk)
                chunk = bytearray()
        f.write(chunk)


def message_text(n, size):
    lines = ["R:951230/1200Z @:F6ABC.FRPA.FRA.EU #:%d [Lyon]" % n,
             "R:951230/1158Z @:F5KOB.FRPA.FRA.EU #:%d [Paris]" % n]
    filler = "Bulletin %d, a line of text of the kind a bulletin board carries." % n
    total = sum(len(x) + 2 for x in lines)
    while total < size:
        lines.append(filler)
        total += len(filler) + 2
    return hosttree.crlf_lines(lines)


def archive_tree(dest, messages, categories, size):
    write_common(dest, categories, FIRST)
    with open(os.path.join(dest, "DIRMES.SYS"), "wb", buffering=1 << 20) as f:
        last = FIRST + messages - 1
        f.write(hosttree.pack_record("", "", last, filler=bytes(56)))
        for i in range(messages):
            n = FIRST + i
            c = category_of(i, categories)
            f.write(hosttree.pack_record("B", "N", n, "F6ABC", "CAT%02d" % c, "F6ABC",
                                         "Bulletin %d for category %d" % (n, c), filler=bytes(56)))
            path = os.path.join(dest, hosttree.message_file_path("./mail/", n))
            if i < 10:
                os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as m:
                m.write(message_text(n, size))


def baseline_copy(src, dest, categories):
    """Copies each message file to its category's directory, keeping stamps."""
    i = 0
    dirs = [os.path.join(dest, "CAT%02d" % c) for c in range(1, categories + 1)]
    for d in dirs:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(src, "DIRMES.SYS"), "rb") as f:
        f.read(194)
        while True:
            rec = f.read(194)
            if len(rec) < 194:
                break
            n = struct.unpack_from("<i", rec, 2)[0]
            path = os.path.join(src, hosttree.message_file_path("./mail/", n))
            shutil.copy2(path, os.path.join(dirs[category_of(i, categories) - 1], "0%d" % n))
            i += 1


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="what", required=True)
    s = sub.add_parser("scan")
    s.add_argument("dest")
    s.add_argument("--records", type=int, default=1000000)
    a = sub.add_parser("archive")
    a.add_argument("dest")
    a.add_argument("--messages", type=int, default=10000)
    a.add_argument("--categories", type=int, default=20)
    a.add_argument("--size", type=int, default=2048)
    b = sub.add_parser("baseline-copy")
    b.add_argument("src")
    b.add_argument("dest")
    b.add_argument("--categories", type=int, default=20)
    args = ap.parse_args()
    if args.what == "scan":
        scan_tree(args.dest, args.records)
    elif args.what == "archive":
        archive_tree(args.dest, args.messages, args.categories, args.size)
    else:
        baseline_copy(args.src, args.dest, args.categories)
    return 0


if __name__ == "__main__":
    sys.exit(main())
