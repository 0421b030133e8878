#!/usr/bin/env bash
# The serial benchmark before and after, in one run: builds this benchmark against the channel of an
# earlier revision (default main) in a scratch folder, then runs the two builds in turn (ROUNDS each)
# and prints the medians and their ratios (after / before).
#   bench/serial/compare.sh [BEFORE_REV] [ROUNDS] [FLOOD_BYTES] [PACED_S] [IDLE_S]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rev=${1:-main} rounds=${2:-3} bytes=${3:-1000000} paced=${4:-5} idle=${5:-5}
scratch=${ZARVIK_BENCH_DIR:-${TMPDIR:-/tmp}/zarvik-serial-bench}
mkdir -p "$scratch"
rm -rf "$scratch/before"
mkdir -p "$scratch/before"
git -C "$root" archive "$rev" | tar -x -C "$scratch/before"
cp "$root/bench/serial/SerialBench.cpp" "$scratch/before/bench/serial/SerialBench.cpp"
for side in before after; do
  src=$root; [ $side = before ] && src=$scratch/before
  cmake -S "$src" -B "$scratch/$side-build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$scratch/$side-build" --target serial_bench -j 6 >/dev/null
done
for r in $(seq "$rounds"); do
  for side in before after; do
    line=$("$scratch/$side-build/bench/serial/serial_bench" "$bytes" "$paced" "$idle" | grep '^RESULT')
    echo "$side $line" | tee -a "$scratch/results.$$"
  done
done
awk '
  { side = $1; for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[side, kv[1], ++n[side, kv[1]]] = kv[2]; keys[kv[1]] = 1 } }
  function median(side, k,   m, i, j, t, a) {
    m = n[side, k]; for (i = 1; i <= m; ++i) a[i] = v[side, k, i]
    for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[int((m + 1) / 2)]
  }
  END {
    split("flood_Bps flood_us_per_byte paced_us_per_byte idle_core lost wrong", order, " ")
    printf "%-20s %14s %14s %10s\n", "median of " n["before", "flood_Bps"], "before", "after", "after/before"
    for (i = 1; i <= 6; ++i) {
      k = order[i]; b = median("before", k); a = median("after", k)
      printf "%-20s %14s %14s %10s\n", k, b, a, (b > 0 ? sprintf("%.4g", a / b) : "-")
    }
  }' "$scratch/results.$$"
rm -f "$scratch/results.$$"
