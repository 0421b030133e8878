#!/usr/bin/env python3
"""Runs the README's checked examples and compares what the programs print with the README.

  readme-examples.py README BIN_DIR...

A checked example is a fenced block right after a line "<!-- checked -->". In it, a line starting
with "$ " is a command; the lines up to the next command are what it prints on stdout (with "2>&1"
in the command, stderr too). The commands of a block run in order, each with bash, with the programs
of BIN_DIR first on PATH; a command ending in "&" runs in the background until the block ends, and
its first line of output is compared when it appears (the simulated camera prints its pty).
A trailing "# exit N" comment gives the exit status the command must end with (else 0).
Paths under /tmp/ are run under a scratch folder, and shown as /tmp/ again.
Placeholders in the expected lines:
  <PTY>   a pseudo-terminal, /dev/pts/N       <MS>    a number of milliseconds
  <ADDR>  an address as printed: "042  (0x2A)"  <N>     any number
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile

PLACEHOLDERS = {
    "<PTY>": r"/dev/pts/\d+",
    "<MS>": r"\d+",
    "<ADDR>": r"\d{3}  \(0x[0-9A-F]{2}\)",
    "<N>": r"\d+",
}
COMMAND_TIMEOUT_S = 60


def checked_blocks(readme):
    """[(line number, [lines of the block])] of every checked example."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    blocks, i = [], 0
    while i < len(lines):
        if lines[i].strip().startswith("<!-- checked"):
            j = i + 1
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            k = j + 1
            while k < len(lines) and not lines[k].startswith("```"):
                k += 1
            blocks.append((j + 2, lines[j + 1:k]))
            i = k
        i += 1
    return blocks


def commands(block):
    """[(line offset, command, [expected lines])]."""
    out = []
    for n, line in enumerate(block):
        if line.startswith("$ "):
            out.append((n, line[2:], []))
        elif out:
            out[-1][2].append(line)
        elif line.strip():
            raise ValueError(f"output before the first command: {line!r}")
    return out


def pattern(expected):
    parts = re.split("(" + "|".join(re.escape(p) for p in PLACEHOLDERS) + ")", expected.rstrip())
    return re.compile("".join(PLACEHOLDERS.get(p, re.escape(p)) for p in parts))


def compare(expected, got, where):
    expected = [e.rstrip() for e in expected]
    got = [g.rstrip() for g in got]
    while expected and not expected[-1]:
        expected.pop()
    while got and not got[-1]:
        got.pop()
    problems = []
    for n in range(max(len(expected), len(got))):
        e = expected[n] if n < len(expected) else None
        g = got[n] if n < len(got) else None
        if e is None or g is None or not pattern(e).fullmatch(g):
            problems.append(f"{where}, output line {n + 1}:\n    README: {e!r}\n    printed: {g!r}")
            break
    return problems


def run_block(start, block, env, scratch):
    problems = []
    background = []
    to_scratch = lambda text: text.replace("/tmp/", scratch + "/")
    from_scratch = lambda text: text.replace(scratch + "/", "/tmp/")
    try:
        for offset, command, expected in commands(block):
            where = f"README line {start + offset}: $ {command}"
            m = re.search(r"#\s*exit (\d+)\s*$", command)
            want_status = int(m.group(1)) if m else 0
            shell = to_scratch(command)
            if shell.rstrip().endswith("&"):
                proc = subprocess.Popen(["bash", "-c", "exec " + shell.rstrip()[:-1]], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
                background.append(proc)
                ready, _, _ = select.select([proc.stdout], [], [], 10)
                first = proc.stdout.readline().decode("utf-8", "replace") if ready else ""
                problems += compare(expected, [from_scratch(first.rstrip("\n"))] if first else [], where)
                continue
            try:
                done = subprocess.run(["bash", "-c", shell], env=env, capture_output=True,
                                      timeout=COMMAND_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                problems.append(f"{where}: still running after {COMMAND_TIMEOUT_S} s")
                continue
            printed = from_scratch(done.stdout.decode("utf-8", "replace")).splitlines()
            if done.returncode != want_status:
                problems.append(f"{where}: exit status {done.returncode}, README says {want_status}\n"
                                f"    stderr: {done.stderr.decode('utf-8', 'replace').strip()!r}")
            problems += compare(expected, printed, where)
    finally:
        for proc in background:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
    return problems


def main():
    readme, bin_dirs = sys.argv[1], sys.argv[2:]
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([os.path.abspath(d) for d in bin_dirs] + [env.get("PATH", "")])
    env["LC_ALL"] = "C.UTF-8"
    blocks = checked_blocks(readme)
    if not blocks:
        print(f"FAIL: no checked examples in {readme}")
        return 1
    problems, count = [], 0
    for start, block in blocks:
        scratch = tempfile.mkdtemp(prefix="readme-examples.")
        try:
            problems += run_block(start, block, env, scratch)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        count += len(commands(block))
    for p in problems:
        print("FAIL:", p)
    if problems:
        print(f"{len(problems)} of the README's checked examples differ from what the programs print")
        return 1
    print(f"{count} commands in {len(blocks)} checked examples print what the README shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
