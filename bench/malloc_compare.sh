#!/usr/bin/env bash
# bench/malloc_compare.sh <bench_malloc> <libzorvic_malloc.so> [repetitions]
# Runs every case of bench_malloc in a process of its own per allocator: glibc (as linked),
# libzorvic_malloc, jemalloc and mimalloc (LD_PRELOAD), interleaved, `repetitions` times (default 5);
# prints per case the median throughput (M ops/s) and peak RSS (MiB) of each, and zorvic's ratios.
# (Each case does a fixed count of operations per thread, set in bench_malloc, in one run.)
set -euo pipefail
bench=$(realpath "$1")
zorvic=$(realpath "$2")
reps=${3:-5}
libdir=/usr/lib/$(gcc -print-multiarch)
declare -A preload=([glibc]="" [zorvic]="$zorvic" [jemalloc]="$libdir/libjemalloc.so.2" [mimalloc]="$libdir/libmimalloc.so.2")
allocators=(glibc zorvic jemalloc mimalloc)
cases=$("$bench" --benchmark_list_tests)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for rep in $(seq 1 "$reps"); do
  for c in $cases; do
    for a in "${allocators[@]}"; do
      filter="^${c}\$"
      LD_PRELOAD="${preload[$a]}" "$bench" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null | { grep '^"' || true; } | while IFS=, read -r name _ _ _ _ _ items _ _ _ rss; do
          echo "$a,$c,$items,$rss" >>"$out"
        done
    done
  done
done
python3 - "$out" <<'PY'
import csv, statistics, sys
from collections import defaultdict
rate, rss = defaultdict(list), defaultdict(list)
order = []
for a, c, items, peak in csv.reader(open(sys.argv[1])):
    if c not in order:
        order.append(c)
    rate[(a, c)].append(float(items) / 1e6)
    rss[(a, c)].append(float(peak or 0))
names = ["glibc", "zorvic", "jemalloc", "mimalloc"]
print("| case | " + " | ".join(f"{n} Mops/s" for n in names) + " | zorvic/glibc | zorvic/jemalloc | zorvic/mimalloc | "
      + " | ".join(f"{n} MiB" for n in names) + " |")
print("|---" * (1 + 2 * len(names) + 3) + "|")
for c in order:
    r = {n: statistics.median(rate[(n, c)]) for n in names}
    m = {n: statistics.median(rss[(n, c)]) for n in names}
    print(f"| `{c}` | " + " | ".join(f"{r[n]:.1f}" for n in names)
          + f" | {r['zorvic'] / r['glibc']:.2f} | {r['zorvic'] / r['jemalloc']:.2f} | {r['zorvic'] / r['mimalloc']:.2f} | "
          + " | ".join(f"{m[n]:.1f}" for n in names) + " |")
PY
