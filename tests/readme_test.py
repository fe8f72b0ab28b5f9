#!/usr/bin/env python3
"""Runs the trial of README.md ("Trying it out") as written, with the built
programs first on the path and a scratch directory for /tmp/trial: the host
tree it writes, then every "$ command" of its sessions, whose output must be
the lines the README shows under it, byte for byte but for the date of the
day and the type of the scratch volume.

Usage: readme_test.py BUILD-DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRIAL = "/tmp/trial"


def trial_blocks(text):
    """The indented code blocks of the section "Trying it out", as lists of
    lines without their indent (a blank line inside a block is an empty
    line of it)."""
    section = text.split("\n## Trying it out\n", 1)[1].split("\n## ", 1)[0]
    blocks, block, blanks = [], None, 0
    for line in section.split("\n"):
        if line.startswith("    "):
            if block is None:
                block = []
            else:
                block.extend([""] * blanks)
            blanks = 0
            block.append(line[4:])
        elif line.strip() == "" and block is not None:
            blanks += 1
        else:
            if block is not None:
                blocks.append(block)
            block, blanks = None, 0
    if block is not None:
        blocks.append(block)
    return blocks


def sessions(blocks):
    """(command, shown output) for every "$ " line, a here-document's lines
    joined to its command."""
    steps = []
    for block in blocks:
        if not block[0].startswith("$ "):
            continue
        i = 0
        while i < len(block):
            assert block[i].startswith("$ "), block[i]
            command = block[i][2:]
            i += 1
            if "<<'EOF'" in command:
                while block[i] != "EOF":
                    command += "\n" + block[i]
                    i += 1
                command += "\nEOF"
                i += 1
            shown = []
            while i < len(block) and not block[i].startswith("$ "):
                shown.append(block[i])
                i += 1
            steps.append((command, shown))
    return steps


def normal(text, scratch):
    text = text.replace(scratch, TRIAL)
    text = re.sub(r"\b\d\d-\d\d-\d{4}\b", "DD-MM-YYYY", text)
    return re.sub(r"; volume \S+ \(", "; volume FS (", text)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        blocks = trial_blocks(f.read())
    scratch = os.path.realpath(tempfile.mkdtemp(prefix="voxt-readme-"))
    env = dict(os.environ)
    env.pop("VOXT_CONSOLE", None)
    env["PATH"] = build + os.pathsep + env.get("PATH", "")
    failures = 0
    try:
        trial_dir = os.path.join(scratch, "trial")
        host = [b for b in blocks if b[0].startswith("python3 tools/hosttree.py - " + TRIAL)]
        if len(host) != 1:
            print("FAIL: no host tree of the trial in the README")
            return 1
        script = "\n".join(host[0]).replace(TRIAL, trial_dir)
        subprocess.run(["bash", "-e", "-c", script], cwd=REPO, env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        steps = sessions(blocks)
        if len(steps) < 5:
            print("FAIL: only %d commands in the README's trial" % len(steps))
            failures += 1
        for command, shown in steps:
            proc = subprocess.run(["bash", "-c", command.replace(TRIAL, trial_dir)],
                                  cwd=trial_dir, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            got = normal(proc.stdout.decode("utf-8", "replace"), trial_dir)
            want = normal("\n".join(shown) + ("\n" if shown else ""), TRIAL)
            if proc.returncode != 0 or got != want:
                failures += 1
                print("FAIL: $ %s\n--- exit %d, stderr: %s--- README shows:\n%s--- the program"
                      " printed:\n%s" % (command.split("\n")[0], proc.returncode,
                                         proc.stderr.decode("utf-8", "replace"), want, got))
        if failures == 0:
            print("README trial: %d commands print what the README shows" % len(steps))
    finally:
        shutil.rmtree(scratch, True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
