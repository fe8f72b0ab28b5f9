#!/usr/bin/env python3
"""Writes a host's system directory and mail tree from a line-based description.

Usage: hosttree.py DESCRIPTION DEST [--repo DIR]   (installed as voxt-hosttree)
   or: import hosttree; hosttree.build(text, dest)

The system directory DEST receives INIT.SRV, VOXT585.PAR, VOXT585.MSG,
VOXT.SRV, DIRMES.SYS, the host's message files and any other files described.
Paths are relative to DEST (the server runs with DEST as its current
directory). Text files are written the DOS way, with CR LF line ends.
DESCRIPTION "-" is read from standard input. DEST may exist already; the
files described are written over.

Description lines ('#' in column 1 is a comment, blank lines are skipped):

  init dirmes=DIR mail=DIR import=PATH [lines=N]   (e.g. dirmes=./ mail=./mail/)
        INIT.SRV: counted lines 5, 6 and 14 carry the three words (each may be
        empty: dirmes= gives an empty line); the other lines are host filler.
        lines=N writes N counted lines (default 16); fewer than 14 cuts the file.
  initline TEXT
        a raw line appended to INIT.SRV after the generated ones.
  category W1 W2 W3 W4 W5 W6 W7 [...]
        one VOXT585.PAR line, the words as given, e.g.
        "category MATH * ARCH/MATH/ * NON 6 ZQ0XW". The server upper-cases
        the line, so paths written in upper case match the tree as written.
  par TEXT
        a raw VOXT585.PAR line, written as given (a comment, a bad line).
  catalogue [PATH|none]
        VOXT585.MSG is copied from PATH (relative to the repository), by
        default data/VOXT585.MSG; "none" writes no VOXT585.MSG.
  checkpoint N [text] | checkpoint empty
        VOXT.SRV: the 4 bytes of N, little-endian; "text" stores a 0x0A byte as
        0x0D 0x0A the way a text-mode write did. Without this line there is no
        VOXT.SRV.
  header N
        the message number of DIRMES.SYS record 0 (default: the last record's,
        0 when there is no message).
  lowercase
        the mail subdirectories and message file names are written in lower
        case, as a host on a case-sensitive file system would have them.
  message N [type=B] [status=N] [from=CALL] [to=CALL] [origin=ID] [nofile]
            [nobody] [date=D] [time=T] [title=REST OF LINE]
        one DIRMES.SYS record, in the order given, and its message file
        MAILDIR/<last component of MAILDIR><last digit>/M_nnnnnn.MES (no M_
        prefix below 100, as the server looks for it; mail=./mail/ gives
        ./mail/MAIL4/M_001234.MES, while a single component, mail/, has no
        last component for the server and gives mail/4/...) holding the body lines
        that follow, up to a line "end". title= takes the rest of the line.
        A field as long as its width is stored without NUL. "nofile" writes no
        message file (its directory is made) and takes no body lines;
        "nobody" means no body lines follow (the file is empty).
        The unused bytes 6..61 carry a pattern derived from the number, so a
        record written back can be checked byte for byte.
  file PATH [date=D] [time=T] [eol=crlf|lf] [nobody]
        any other file (an archive file already in place, an import file),
        with the body lines that follow up to "end".
  dir PATH
        an empty directory.

Dates are YYYY-MM-DD, "today" or "today-N" (N days back); times are HH:MM:SS.
They are local times, set with os.utime. Body and title text is encoded in
code page 437; "\\xNN" in a body line with esc=1 on its header gives the raw byte.

The server creates a missing archive directory but not its parent: give the
parent with "dir". An archive of the minimum size or less (500 bytes, or the
size of "voxt F SIZE") is dropped, so short trial messages need "voxt F 40".

Example, a trial host of two categories and three messages:

  init dirmes=./ mail=./mail/ import=import.txt
  category MATH * ARCH/MATH/ * NON 6 ZQ0XW
  category WX * ARCH/WX/ @ NON 1 VOID
  checkpoint 100
  dir ARCH
  message 100 to=MATH from=F6ABC origin=F6ABC title=Primes.txt the first primes
  2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 53 59 61 67 71 73 79 83 89 97
  end
  message 101 to=MATH from=F6ABC origin=F6ABC title=Squares.txt the first twenty
  1 4 9 16 25 36 49 64 81 100 121 144 169 196 225 256 289 324 361 400
  end
  message 102 to=WX from=F5QRP origin=F5QRP title=Gale warning
  Gale force winds on the coast tonight.
  end

then "cd DEST && voxt F 40" archives them; see voxt(1).
"""

import argparse
import datetime
import os
import shutil
import struct
import sys
import time

RECORD_SIZE = 194
DEFAULT_CATALOGUE = "data/VOXT585.MSG"
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

_FIELDS = (  # name, offset, width
    ("sender", 62, 7),
    ("recipient", 69, 7),
    ("origin", 76, 13),
    ("title", 89, 105),
)


class DescriptionError(Exception):
    pass


def encode_text(text):
    if isinstance(text, bytes):
        return text
    return text.encode("cp437", errors="replace")


def filler_bytes(number):
    """The 56 uninterpreted bytes of a record: a pattern from its number."""
    return bytes(((number * 7 + i * 13 + 1) & 0xFF) for i in range(56))


def pack_record(msg_type="B", status="N", number=0, sender="", recipient="",
                origin="", title="", filler=None):
    """One 194-byte HostMessageRecord."""
    rec = bytearray(RECORD_SIZE)
    rec[0] = encode_text(msg_type)[0] if msg_type else 0
    rec[1] = encode_text(status)[0] if status else 0
    struct.pack_into("<i", rec, 2, number)
    rec[6:62] = filler if filler is not None else filler_bytes(number)
    values = {"sender": sender, "recipient": recipient, "origin": origin, "title": title}
    for name, offset, width in _FIELDS:
        raw = encode_text(values[name])
        if len(raw) > width:
            raise DescriptionError("%s longer than %d bytes: %r" % (name, width, values[name]))
        rec[offset:offset + len(raw)] = raw  # the rest stays NUL
    return bytes(rec)


def mail_component(mail_dir):
    """Last component of the mail directory, as the server derives it (the
    index-name rule): empty when the directory lacks its final separator, and
    empty for a single component such as "mail/", so use "./mail/"."""
    d = mail_dir.replace("\\", "/")
    if not d.endswith("/"):
        return ""
    d = d[:-1]
    return d.rsplit("/", 1)[1] if "/" in d else ""


def message_file_path(mail_dir, number, lowercase=False):
    """Relative path of the host's file of message number (Linux separators)."""
    n = str(number)
    if number >= 100000:
        prefix = "M_"
    elif number >= 10000:
        prefix = "M_0"
    elif number >= 1000:
        prefix = "M_00"
    elif number >= 100:
        prefix = "M_000"
    else:
        prefix = ""
    # Without a final separator the digit is joined to the word itself.
    parent = mail_dir.replace("\\", "/")
    sub = mail_component(mail_dir) + n[-1]
    name = prefix + n + ".MES"
    if lowercase:
        sub, name = sub.lower(), name.lower()
    else:
        sub = sub.upper()
    return parent + sub + "/" + name


def parse_date(value, today=None):
    today = today or datetime.date.today()
    if value == "today":
        return today
    if value.startswith("today-"):
        return today - datetime.timedelta(days=int(value[6:]))
    return datetime.date.fromisoformat(value)


def parse_time(value):
    h, m, s = (int(x) for x in value.split(":"))
    return h, m, s


def set_stamp(path, date=None, hms=None):
    """Sets the file's local last-write date and time (either may be kept)."""
    if date is None and hms is None:
        return
    st = os.stat(path)
    cur = time.localtime(st.st_mtime)
    d = date or datetime.date(cur.tm_year, cur.tm_mon, cur.tm_mday)
    h, m, s = hms if hms is not None else (cur.tm_hour, cur.tm_min, cur.tm_sec)
    t = time.mktime((d.year, d.month, d.day, h, m, s, 0, 0, -1))
    os.utime(path, (t, t))


def crlf_lines(lines, eol="crlf"):
    sep = b"\r\n" if eol == "crlf" else b"\n"
    return b"".join(encode_text(line) + sep for line in lines)


class Host:
    def __init__(self):
        self.init = None          # dict with dirmes, mail, import, lines
        self.init_extra = []
        self.par = []             # raw parameter lines; None when never given
        self.par_given = False
        self.catalogue = DEFAULT_CATALOGUE
        self.checkpoint = None    # bytes of VOXT.SRV
        self.header = None
        self.lowercase = False
        self.messages = []        # dicts
        self.files = []           # dicts
        self.dirs = []


def _split_attrs(rest, allow_title=False):
    """key=value words; title= takes the rest of the line. Bare words are flags."""
    attrs, flags, title = {}, set(), None
    words = rest.split()
    if allow_title:
        idx = rest.find("title=")
        if idx >= 0 and (idx == 0 or rest[idx - 1] in " \t"):
            title = rest[idx + 6:]
            words = rest[:idx].split()
    for w in words:
        if "=" in w:
            k, v = w.split("=", 1)
            attrs[k] = v
        else:
            flags.add(w)
    return attrs, flags, title


def _unescape(line):
    return line.encode("latin-1", errors="backslashreplace").decode("unicode_escape").encode("latin-1")


def parse(text):
    host = Host()
    lines = text.split("\n")
    i = 0

    def read_body(esc):
        nonlocal i
        body = []
        while True:
            if i >= len(lines):
                raise DescriptionError("body without its 'end' line")
            line = lines[i].rstrip("\r")
            i += 1
            if line == "end":
                return body
            body.append(_unescape(line) if esc else line)

    while i < len(lines):
        raw = lines[i].rstrip("\r")
        i += 1
        if not raw.strip() or raw.startswith("#"):
            continue
        kw, _, rest = raw.strip().partition(" ")
        rest = rest.strip()
        if kw == "init":
            attrs, _, _ = _split_attrs(rest)
            host.init = {
                "dirmes": attrs.get("dirmes", "./"),
                "mail": attrs.get("mail", "./mail/"),
                "import": attrs.get("import", "import.txt"),
                "lines": int(attrs.get("lines", "16")),
            }
        elif kw == "initline":
            host.init_extra.append(rest)
        elif kw == "category":
            host.par.append(rest)
            host.par_given = True
        elif kw == "par":
            host.par.append(raw.strip()[4:] if raw.strip() != "par" else "")
            host.par_given = True
        elif kw == "catalogue":
            host.catalogue = None if rest == "none" else (rest or DEFAULT_CATALOGUE)
        elif kw == "checkpoint":
            words = rest.split()
            if words and words[0] == "empty":
                host.checkpoint = b""
            else:
                data = struct.pack("<i", int(words[0]))
                if len(words) > 1 and words[1] == "text":
                    data = data.replace(b"\n", b"\r\n")
                host.checkpoint = data
        elif kw == "header":
            host.header = int(rest)
        elif kw == "lowercase":
            host.lowercase = True
        elif kw == "message":
            num, _, rest2 = rest.partition(" ")
            attrs, flags, title = _split_attrs(rest2, allow_title=True)
            msg = {
                "number": int(num),
                "type": attrs.get("type", "B"),
                "status": attrs.get("status", "N"),
                "from": attrs.get("from", ""),
                "to": attrs.get("to", ""),
                "origin": attrs.get("origin", ""),
                "title": title if title is not None else "",
                "nofile": "nofile" in flags,
                "date": attrs.get("date"),
                "time": attrs.get("time"),
                "eol": attrs.get("eol", "crlf"),
                "body": [] if flags & {"nobody", "nofile"} else read_body(attrs.get("esc") == "1"),
            }
            host.messages.append(msg)
        elif kw == "file":
            path, _, rest2 = rest.partition(" ")
            attrs, flags, _ = _split_attrs(rest2)
            host.files.append({
                "path": path,
                "date": attrs.get("date"),
                "time": attrs.get("time"),
                "eol": attrs.get("eol", "crlf"),
                "body": [] if "nobody" in flags else read_body(attrs.get("esc") == "1"),
            })
        elif kw == "dir":
            host.dirs.append(rest)
        else:
            raise DescriptionError("line %d: unknown keyword %r" % (i, kw))
    return host


def init_srv_lines(init):
    """The counted lines of INIT.SRV, line 5, 6 and 14 carrying the values."""
    out = []
    for n in range(1, init["lines"] + 1):
        if n == 5:
            out.append("%s ; messages directory" % init["dirmes"] if init["dirmes"] else "")
        elif n == 6:
            out.append("%s ; mail directory" % init["mail"] if init["mail"] else "")
        elif n == 14:
            out.append("%s ; import file" % init["import"] if init["import"] else "")
        else:
            out.append("HOST%02d value%d" % (n, n))
    return out


def _ensure_parent(path):
    parent = os.path.dirname(path)
    if parent:
        os.makedirs(parent, exist_ok=True)


def write_host(host, dest, repo=REPO):
    os.makedirs(dest, exist_ok=True)
    if host.init is not None:
        lines = ["# host configuration"] + init_srv_lines(host.init) + host.init_extra
        with open(os.path.join(dest, "INIT.SRV"), "wb") as f:
            f.write(crlf_lines(lines))
    if host.par_given:
        with open(os.path.join(dest, "VOXT585.PAR"), "wb") as f:
            f.write(crlf_lines(host.par))
    if host.catalogue is not None:
        src = host.catalogue if os.path.isabs(host.catalogue) else os.path.join(repo, host.catalogue)
        # Installed beside the programs, the delivered file is in share/voxt.
        installed = os.path.join(repo, "share", "voxt", "VOXT585.MSG")
        if host.catalogue == DEFAULT_CATALOGUE and not os.path.isfile(src) and os.path.isfile(installed):
            src = installed
        if not os.path.isfile(src):
            raise DescriptionError("no message file %s" % src)
        shutil.copyfile(src, os.path.join(dest, "VOXT585.MSG"))
    if host.checkpoint is not None:
        with open(os.path.join(dest, "VOXT.SRV"), "wb") as f:
            f.write(host.checkpoint)
    for d in host.dirs:
        os.makedirs(os.path.join(dest, d), exist_ok=True)

    mail = host.init["mail"] if host.init is not None else "./mail/"
    dirmes_dir = host.init["dirmes"] if host.init is not None else "./"
    if host.messages or host.header is not None or host.init is not None:
        records = [pack_record(m["type"], m["status"], m["number"], m["from"], m["to"],
                               m["origin"], m["title"]) for m in host.messages]
        last = host.messages[-1]["number"] if host.messages else 0
        head = host.header if host.header is not None else last
        path = os.path.join(dest, dirmes_dir, "DIRMES.SYS")
        _ensure_parent(path)
        with open(path, "wb") as f:
            f.write(pack_record("", "", head, filler=bytes(56)))
            f.writelines(records)
    for m in host.messages:
        path = os.path.join(dest, message_file_path(mail, m["number"], host.lowercase))
        # The host's mail directories are there even when a file is missing.
        _ensure_parent(path)
        if m["nofile"]:
            continue
        with open(path, "wb") as f:
            f.write(crlf_lines(m["body"], m["eol"]))
        _stamp(path, m)
    for fi in host.files:
        path = os.path.join(dest, fi["path"])
        _ensure_parent(path)
        with open(path, "wb") as f:
            f.write(crlf_lines(fi["body"], fi["eol"]))
        _stamp(path, fi)


def _stamp(path, item):
    date = parse_date(item["date"]) if item.get("date") else None
    hms = parse_time(item["time"]) if item.get("time") else None
    set_stamp(path, date, hms)


def build(text, dest, repo=REPO):
    host = parse(text)
    write_host(host, dest, repo)
    return host


def main(argv=None):
    doc = __doc__.split("\n\n", 2)
    ap = argparse.ArgumentParser(
        prog=os.path.basename(sys.argv[0]) or "hosttree.py",
        description=doc[0] + "\n\n" + doc[2],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("description", help='the description file, or "-" for standard input')
    ap.add_argument("dest", help="the host's system directory to write")
    ap.add_argument("--repo", default=REPO,
                    help="where data/VOXT585.MSG (or share/voxt/VOXT585.MSG) is found")
    args = ap.parse_args(argv)
    try:
        if args.description == "-":
            text = sys.stdin.read()
        else:
            with open(args.description, encoding="utf-8") as f:
                text = f.read()
    except OSError as e:
        print("hosttree: %s" % e, file=sys.stderr)
        return 2
    try:
        build(text, args.dest, args.repo)
    except DescriptionError as e:
        print("hosttree: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
