#!/usr/bin/env python3
"""Runs every case of bench_malloc on glibc, libzorvic_malloc, jemalloc, mimalloc and tcmalloc.

bench/malloc_compare.py <bench_malloc> <libzorvic_malloc.so> [--rounds N] [--out results.json]
                        [--filter REGEX] [--cores FIRST]

Each case runs in a process of its own per allocator (glibc as linked, the others through
LD_PRELOAD), pinned with taskset to as many cores as it has threads, from core FIRST on (default 6:
a case of 8 threads gets cores 6-14); the allocators take turns within a round, in an order that
rotates from round to round. Prints per case the median time (ms) and peak resident memory (MiB)
of each allocator and zorvic's ratios, and writes every run and the medians to the JSON file
(which malloc_plot.py draws).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys

LIBDIR = "/usr/lib/" + subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True).stdout.strip()
PEERS = {
    "glibc": "",
    "jemalloc": LIBDIR + "/libjemalloc.so.2",
    "mimalloc": LIBDIR + "/libmimalloc.so.2",
    "tcmalloc": LIBDIR + "/libtcmalloc_minimal.so.4",
}
ORDER = ["glibc", "zorvic", "jemalloc", "mimalloc", "tcmalloc"]


def cores_for(case, first):
    workload, threads = case.split("/")[1:3]
    n = int(threads)
    if workload == "producer_consumer":
        n = max(2, n)  # a producer and a consumer at least
    n = max(n, 1)
    # 8 threads get one core more than they need: the machine's other work has room beside them.
    count = n + 1 if n >= 8 else n
    return f"{first}-{first + count - 1}" if count > 1 else str(first)


def run_one(bench, case, preload, cores):
    env = dict(os.environ)
    env["LD_PRELOAD"] = preload
    out = subprocess.run(
        ["taskset", "-c", cores, bench, f"--benchmark_filter=^{re.escape(case)}$", "--benchmark_format=json"],
        env=env, capture_output=True, text=True, check=True).stdout
    b = json.loads(out)["benchmarks"][0]
    return {"ms": b["real_time"], "peak_mib": b["peak_rss_MiB"]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench")
    ap.add_argument("zorvic")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--out", default="malloc_results.json")
    ap.add_argument("--filter", default=".")
    ap.add_argument("--cores", type=int, default=6)
    args = ap.parse_args()
    preload = dict(PEERS, zorvic=os.path.realpath(args.zorvic))
    cases = [c for c in subprocess.run([args.bench, "--benchmark_list_tests"], capture_output=True, text=True,
                                       check=True).stdout.split() if re.search(args.filter, c)]
    runs = []
    for r in range(args.rounds):
        order = ORDER[r % len(ORDER):] + ORDER[:r % len(ORDER)]
        for case in cases:
            for a in order:
                res = run_one(args.bench, case, preload[a], cores_for(case, args.cores))
                runs.append(dict(res, allocator=a, case=case, round=r))
                print(f"round {r} {case} {a}: {res['ms']:.1f} ms {res['peak_mib']:.1f} MiB", file=sys.stderr)
    medians = []
    for case in cases:
        workload, threads = case.split("/")[1:3]
        for a in ORDER:
            mine = [x for x in runs if x["case"] == case and x["allocator"] == a]
            medians.append({"workload": workload, "threads": int(threads), "allocator": a,
                            "cores": cores_for(case, args.cores),
                            "ms": statistics.median(x["ms"] for x in mine),
                            "peak_mib": statistics.median(x["peak_mib"] for x in mine),
                            "ms_runs": [x["ms"] for x in mine]})
    with open(args.out, "w") as f:
        json.dump({"rounds": args.rounds, "medians": medians, "runs": runs}, f, indent=1)
    print_table(medians)


def print_table(medians):
    peers = ORDER[:1] + ORDER[2:]
    print("| workload | threads | " + " | ".join(f"{a} ms" for a in ORDER) + " | zorvic / fastest peer | "
          + " | ".join(f"{a} MiB" for a in ORDER) + " | zorvic / (glibc × 1.1 + 2) |")
    print("|---" * (3 + 2 * len(ORDER) + 1) + "|")
    keys = []
    for m in medians:
        if (m["workload"], m["threads"]) not in keys:
            keys.append((m["workload"], m["threads"]))
    for w, t in keys:
        row = {m["allocator"]: m for m in medians if m["workload"] == w and m["threads"] == t}
        fastest = min(row[a]["ms"] for a in peers)
        bound = row["glibc"]["peak_mib"] * 1.1 + 2
        print(f"| {w} | {t} | " + " | ".join(f"{row[a]['ms']:.1f}" for a in ORDER)
              + f" | {row['zorvic']['ms'] / fastest:.2f} | " + " | ".join(f"{row[a]['peak_mib']:.1f}" for a in ORDER)
              + f" | {row['zorvic']['peak_mib'] / bound:.2f} |")


if __name__ == "__main__":
    main()
