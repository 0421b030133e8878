#!/usr/bin/env python3
"""How many of the cores this process may run on stand idle, over one second: the sum of their idle
shares (/proc/stat), rounded to a whole core. Another load on those cores makes it smaller."""
import os
import time


def idle_and_total():
    d = {}
    with open("/proc/stat") as f:
        for line in f:
            w = line.split()
            if w[0].startswith("cpu") and w[0] != "cpu":
                v = [int(x) for x in w[1:9]]  # user nice system idle iowait irq softirq steal
                d[int(w[0][3:])] = (v[3] + v[4], sum(v))
    return d


def main():
    cpus = sorted(os.sched_getaffinity(0))
    a = idle_and_total()
    time.sleep(1)
    b = idle_and_total()
    idle = sum((b[c][0] - a[c][0]) / max(1, b[c][1] - a[c][1]) for c in cpus if c in a and c in b)
    print(int(idle + 0.5))


if __name__ == "__main__":
    main()
