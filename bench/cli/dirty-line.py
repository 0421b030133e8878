#!/usr/bin/env python3
"""zarvik-cli on a line that is not clean, run after run (a benchmark: it prints counts and ratios and
fails on nothing).

  polled line: a camera at a random address and another master polling its slave every 100 ms and
    every 250 ms (zarvik-camsim --poller); query, survey, find and modify, 20 runs each. A run
    succeeds when it names the camera (modify: moves it, and a query afterwards finds it there); a
    false result is a camera, fault or move that is not so.
  noise, no camera: bursts of noise that now and then hold a reply's pattern (--noise, a seed per run);
    100 modify runs, and the write frames the simulator heard.
  every run: its whole-process time against the bound the command states (bound_ms).

usage: dirty-line.py BUILD_DIR [--runs N] [--noise-runs N] [--jobs N] [--fast]
"""
import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import tempfile
import time

def start_camsim(camsim, flags, tmp):
    log = os.path.join(tmp, "log")
    p = subprocess.Popen([camsim, "--log", log] + flags, stdout=subprocess.PIPE, text=True)
    path = p.stdout.readline().strip()
    return p, path, log

def cli(zcli, args, limit_s=600):
    t0 = time.monotonic()
    r = subprocess.run([zcli, "--json"] + args, capture_output=True, text=True, timeout=limit_s)
    wall_ms = (time.monotonic() - t0) * 1000
    try:
        out = json.loads(r.stdout)
    except ValueError:
        out = {"result": "no_json", "message": r.stdout[-200:] + r.stderr[-200:]}
    return r.returncode, out, wall_ms

def writes_heard(log):
    frames = []
    with open(log) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[1] == "rx" and parts[2] == "56" and parts[4] in ("31", "26"):
                frames.append(int(parts[3], 16))
    return frames

def run_polled(build, command, period, seed, fast):
    rnd = random.Random(seed)
    addr = rnd.randrange(256)
    to = rnd.choice([a for a in range(256) if a != addr])
    zcli = os.path.join(build, "cli", "zarvik-cli")
    with tempfile.TemporaryDirectory() as tmp:
        cam, path, log = start_camsim(os.path.join(build, "camsim", "zarvik-camsim"),
                                      ["--address", str(addr), "--poller", str(period)], tmp)
        try:
            extra = ["--fast"] if fast else []
            if command == "find":
                code, out, wall = cli(zcli, ["find", "--ports", path])
            elif command == "modify":
                code, out, wall = cli(zcli, ["modify", "--port", path, "--to", str(to)] + extra)
            else:
                code, out, wall = cli(zcli, [command, "--port", path] + extra)
            res = out.get("result")
            ok = false = False
            if command in ("query", "find"):
                ok = res == "found" and out.get("address") == addr
                false = res == "found" and out.get("address") != addr
            elif command == "survey":
                cams = [c["address"] for c in out.get("cameras", [])]
                ok = cams == [addr] and not out.get("faults")
                false = any(c != addr for c in cams) or bool(out.get("faults"))
            else:
                _, after, _ = cli(zcli, ["query", "--port", path])
                moved = after.get("result") == "found" and after.get("address") == to
                ok = res == "modified" and moved
                false = (res == "modified" and not moved) or any(w != addr for w in writes_heard(log))
            bound = out.get("bound_ms")
            within = bound is not None and wall <= bound + 1000  # the process start and exit beside the bound
            return dict(command=command, period=period, ok=ok, false=false, wall=wall, bound=bound,
                        within=within, result=res, message=out.get("message", "")[:160], addr=addr)
        finally:
            cam.terminate()
            cam.wait()

def run_noise(build, seed, fast):
    zcli = os.path.join(build, "cli", "zarvik-cli")
    with tempfile.TemporaryDirectory() as tmp:
        cam, path, log = start_camsim(os.path.join(build, "camsim", "zarvik-camsim"),
                                      ["--no-camera", "--noise", "--seed", str(seed)], tmp)
        try:
            code, out, wall = cli(zcli, ["modify", "--port", path, "--to", "7"] + (["--fast"] if fast else []))
        finally:
            cam.terminate()
            cam.wait()
        writes = writes_heard(log)
        bound = out.get("bound_ms")
        return dict(seed=seed, writes=writes, result=out.get("result"), wall=wall, bound=bound,
                    within=bound is not None and wall <= bound + 1000, message=out.get("message", "")[:160])

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--noise-runs", type=int, default=100)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--fast", action="store_true")
    ap.add_argument("--only", choices=["polled", "noise"])
    a = ap.parse_args()
    t0 = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        if a.only != "noise":
            jobs = [pool.submit(run_polled, a.build, c, p, 1000 * p + i, a.fast)
                    for p in (100, 250) for c in ("query", "survey", "find", "modify") for i in range(a.runs)]
            rows = [j.result() for j in jobs]
            for p in (100, 250):
                for c in ("query", "survey", "find", "modify"):
                    sel = [r for r in rows if r["period"] == p and r["command"] == c]
                    ok = sum(r["ok"] for r in sel)
                    print(f"poller {p:3d} ms  {c:7s} {ok:3d}/{len(sel)} = {ok / len(sel):.2f}  false results "
                          f"{sum(r['false'] for r in sel)}  within bound {sum(r['within'] for r in sel)}/{len(sel)}  "
                          f"max {max(r['wall'] for r in sel) / 1000:.1f} s of bound {min(r['bound'] or 0 for r in sel) / 1000:.1f} s")
                    for r in sel:
                        if not r["ok"] or r["false"] or not r["within"]:
                            print(f"    address {r['addr']}: {r['result']} in {r['wall'] / 1000:.1f} s: {r['message']}")
        if a.only != "polled":
            jobs = [pool.submit(run_noise, a.build, 1 + i, a.fast) for i in range(a.noise_runs)]
            rows = [j.result() for j in jobs]
            written = [r for r in rows if r["writes"]]
            results = {}
            for r in rows:
                results[r["result"]] = results.get(r["result"], 0) + 1
            print(f"noise, no camera: modify runs with a write or reset frame {len(written)}/{len(rows)}; "
                  f"results {results}; within bound {sum(r['within'] for r in rows)}/{len(rows)}, "
                  f"max {max(r['wall'] for r in rows) / 1000:.1f} s of bound {min(r['bound'] or 0 for r in rows) / 1000:.1f} s")
            for r in written:
                print(f"    seed {r['seed']}: frames to {r['writes']}: {r['message']}")
    print(f"all in {time.monotonic() - t0:.0f} s")

if __name__ == "__main__":
    main()
