#!/usr/bin/env python3
"""Runs every example of the README and compares what the programs print with the README.

  readme-examples.py README BIN_DIR...                 the examples that run on this machine
  readme-examples.py --wine README WINE_CMD... -- BIN_DIR...
                                                      the examples under Wine (a Windows build)
  readme-examples.py --wine-text README.txt WINE_CMD... -- BIN_DIR...
                                                      the commands of the Windows zip's README.txt

An example is a fenced block that holds a line starting with "$ ". In it, such a line is a command;
the lines up to the next command are what it prints on stdout (with "2>&1" in the command, stderr
too). The commands of a block run in order, each with bash, with the programs of BIN_DIR first on
PATH and in the C locale; a command ending in "&" runs in the background until the block ends, and
its first line of output is compared when it appears (the simulated camera prints its pty).
A trailing "# exit N" comment gives the exit status the command must end with (else 0).
Lines "<!-- setup: COMMAND -->" right before a block run first, unseen (a fake tree, a camera that
the prose describes); a line "<!-- wine -->" marks a block that runs under Wine only, where "wine"
at the start of its commands is WINE_CMD (run in the first BIN_DIR, where the .exe files are; it maps
COM ports to /tmp/cam, the camera of the block's setup).
Paths under /tmp/ are run under a scratch folder, and shown as /tmp/ again.
Placeholders in the expected lines:
  <PTY>   a pseudo-terminal, /dev/pts/N       <MS>    a number of milliseconds
  <ADDR>  an address as printed: "042  (0x2A)"  <N>     any number
  <TIME>  seconds as -v prints them             …       the rest of the line; a line "…" alone:
                                                        any number of lines

In README.txt (--wine-text) every line "  zarvik-cli.exe ..." (or "  wine zarvik-cli.exe ...") is a
command, run with WINE_CMD; each
must end with 0 against a camera at /tmp/cam (address 42).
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
    "<TIME>": r" *\d+\.\d{3}",
    "…": r".*",
}
ANY_LINES = "…"
COMMAND_TIMEOUT_S = 60


def blocks_of(readme):
    """[(line number, [lines of the block], [setup commands], wine?)] of every example."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    blocks, i = [], 0
    while i < len(lines):
        if not lines[i].startswith("```"):
            i += 1
            continue
        k = i + 1
        while k < len(lines) and not lines[k].startswith("```"):
            k += 1
        body = lines[i + 1:k]
        if any(line.startswith("$ ") for line in body):
            setup, wine, j = [], False, i - 1
            while j >= 0 and lines[j].startswith("<!--"):
                m = re.match(r"<!--\s*setup:\s*(.*?)\s*-->\s*$", lines[j])
                if m:
                    setup.insert(0, m.group(1))
                elif re.match(r"<!--\s*wine\s*-->", lines[j]):
                    wine = True
                j -= 1
            blocks.append((i + 2, body, setup, wine))
        i = k + 1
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


def matches(expected, got):
    """Whether the lines match, "…" standing for any number of lines."""
    if not expected:
        return not got
    if expected[0].strip() == ANY_LINES:
        return any(matches(expected[1:], got[n:]) for n in range(len(got) + 1))
    return bool(got) and bool(pattern(expected[0]).fullmatch(got[0])) and matches(expected[1:], got[1:])


def compare(expected, got, where):
    expected = [e.rstrip() for e in expected]
    got = [g.rstrip() for g in got]
    while expected and not expected[-1]:
        expected.pop()
    while got and not got[-1]:
        got.pop()
    if matches(expected, got):
        return []
    # The first line that differs, for the report (up to a "…").
    for n in range(max(len(expected), len(got))):
        e = expected[n] if n < len(expected) else None
        g = got[n] if n < len(got) else None
        if e is not None and e.strip() == ANY_LINES:
            break
        if e is None or g is None or not pattern(e).fullmatch(g):
            return [f"{where}, output line {n + 1}:\n    README: {e!r}\n    printed: {g!r}"]
    return [f"{where}:\n    README: {expected!r}\n    printed: {got!r}"]


def start_background(shell, env):
    return subprocess.Popen(["bash", "-c", "exec " + shell.rstrip()[:-1]], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop_background(background):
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


# This checkout: its programs and the Wine wrapper, which may themselves lie under /tmp/.
CHECKOUT = os.path.dirname(os.path.abspath(__file__)).rsplit("/tests/release", 1)[0]


def scratch_paths(text, scratch):
    """The README's /tmp/ paths in text moved to the scratch folder; this checkout's own paths kept."""
    return CHECKOUT.join(part.replace("/tmp/", scratch + "/") for part in text.split(CHECKOUT))


def run_block(start, block, setup, env, scratch, wine_cmd=None, cwd=None):
    problems = []
    background = []
    to_scratch = lambda text: scratch_paths(text, scratch)
    from_scratch = lambda text: text.replace(scratch + "/", "/tmp/")
    try:
        for command in setup:
            shell = to_scratch(command)
            if shell.rstrip().endswith("&"):
                proc = start_background(shell, env)
                background.append(proc)
                select.select([proc.stdout], [], [], 10)  # its first line: it is ready
                continue
            done = subprocess.run(["bash", "-c", shell], env=env, capture_output=True, timeout=COMMAND_TIMEOUT_S)
            if done.returncode != 0:
                problems.append(f"README line {start}: setup {command!r} failed: {done.stderr.decode()!r}")
                return problems
        for offset, command, expected in commands(block):
            where = f"README line {start + offset}: $ {command}"
            m = re.search(r"#\s*exit (\d+)\s*$", command)
            want_status = int(m.group(1)) if m else 0
            shell = to_scratch(re.sub(r"^wine ", wine_cmd + " ", command) if wine_cmd is not None else command)
            if shell.rstrip().endswith("&"):
                proc = start_background(shell, env)
                background.append(proc)
                ready, _, _ = select.select([proc.stdout], [], [], 10)
                first = proc.stdout.readline().decode("utf-8", "replace") if ready else ""
                problems += compare(expected, [from_scratch(first.rstrip("\n"))] if first else [], where)
                continue
            try:
                done = subprocess.run(["bash", "-c", shell], env=env, capture_output=True,
                                      timeout=COMMAND_TIMEOUT_S, cwd=cwd)
            except subprocess.TimeoutExpired:
                problems.append(f"{where}: still running after {COMMAND_TIMEOUT_S} s")
                continue
            printed = from_scratch(done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")).splitlines()
            if done.returncode != want_status:
                problems.append(f"{where}: exit status {done.returncode}, README says {want_status}\n"
                                f"    stderr: {done.stderr.decode('utf-8', 'replace').strip()!r}")
            problems += compare(expected, printed, where)
    finally:
        stop_background(background)
    return problems


def environment(bin_dirs):
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([os.path.abspath(d) for d in bin_dirs] + [env.get("PATH", "")])
    env["LC_ALL"] = "C.UTF-8"
    for name in ("ZARVIK_PORT", "ZARVIK_BAUD", "LANG", "LC_MESSAGES"):
        env.pop(name, None)
    return env


def run_markdown(readme, bin_dirs, wine_cmd):
    env = environment(bin_dirs)
    blocks = [b for b in blocks_of(readme) if b[3] == (wine_cmd is not None)]
    if not blocks:
        print(f"FAIL: no examples in {readme}")
        return 1
    problems, count = [], 0
    for start, block, setup, _ in blocks:
        scratch = tempfile.mkdtemp(prefix="readme-examples.")
        try:
            env["XDG_CONFIG_HOME"] = scratch + "/config"  # no configuration of the user's own
            problems += run_block(start, block, setup, env, scratch, wine_cmd,
                                  bin_dirs[0] if wine_cmd is not None else None)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        count += len(commands(block))
    for p in problems:
        print("FAIL:", p)
    if problems:
        print(f"{len(problems)} of the README's examples differ from what the programs print")
        return 1
    where = " under Wine" if wine_cmd else ""
    print(f"{count} commands in {len(blocks)} examples{where} print what the README shows")
    return 0


def run_text(readme, bin_dirs, wine_cmd):
    """README.txt: each "  zarvik-cli.exe ..." line against a camera at /tmp/cam."""
    env = environment(bin_dirs)
    lines = open(readme, encoding="utf-8-sig").read().splitlines()
    cmds = [(n + 1, m.group(1)) for n, line in enumerate(lines)
            for m in [re.match(r"^\s+(?:wine )?(zarvik-cli\.exe [^ ].*?)\s*$", line)] if m]
    if not cmds:
        print(f"FAIL: no zarvik-cli.exe commands in {readme}")
        return 1
    scratch = tempfile.mkdtemp(prefix="readme-text.")
    problems = []
    try:
        camera = start_background(f"zarvik-camsim --link {scratch}/cam --address 42 &", env)
        select.select([camera.stdout], [], [], 10)
        for (n, c) in cmds:
            shell = f"{wine_cmd} {c} >/dev/null"
            done = subprocess.run(["bash", "-c", scratch_paths(shell, scratch)], env=env,
                                  capture_output=True, timeout=COMMAND_TIMEOUT_S, cwd=bin_dirs[0])
            if done.returncode != 0:
                problems.append(f"{readme} line {n}: {c}: exit status {done.returncode}\n"
                                f"    stderr: {done.stderr.decode('utf-8', 'replace').strip()!r}")
        stop_background([camera])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for p in problems:
        print("FAIL:", p)
    if problems:
        return 1
    print(f"{len(cmds)} commands of {os.path.basename(readme)} run under Wine")
    return 0


def main():
    args = sys.argv[1:]
    if args and args[0] in ("--wine", "--wine-text"):
        mode, readme = args[0], args[1]
        split = len(args) - 1 - args[::-1].index("--")  # the last: WINE_CMD may hold one
        wine_cmd = " ".join(args[2:split])
        bin_dirs = args[split + 1:]
        return (run_text if mode == "--wine-text" else run_markdown)(readme, bin_dirs, wine_cmd)
    return run_markdown(args[0], args[1:], None)


if __name__ == "__main__":
    sys.exit(main())
