#!/usr/bin/python3
"""Draws one SVG per workload from malloc_compare.py's JSON: time and peak memory against threads,
one line per allocator (and the goal's bound of peak memory, dashed).

bench/malloc_plot.py <results.json> [--out DIR]   (default DIR: the directory of this script)
(Debian's python3, /usr/bin/python3, which python3-matplotlib serves.)
Writes DIR/malloc_<workload>.svg.
"""
import argparse
import json
import os

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

ALLOCATORS = ["zorvic", "glibc", "jemalloc", "mimalloc", "tcmalloc"]
STYLE = {
    "zorvic": dict(color="#d62728", linewidth=2.6, marker="o"),
    "glibc": dict(color="#7f7f7f", marker="s"),
    "jemalloc": dict(color="#1f77b4", marker="^"),
    "mimalloc": dict(color="#2ca02c", marker="v"),
    "tcmalloc": dict(color="#9467bd", marker="D"),
}
TITLES = {
    "live_replace": "5000 live blocks of 8..1000 B per thread, random replacements",
    "batches16": "batches of 25..1600 blocks of 16 B freed and allocated again",
    "producer_consumer": "producers allocate, consumers free every block (threads in all; 1: one of each)",
    "large_loop": "20 live buffers of 5..25 MB per thread, replaced, zero-filled",
    "mixed_cross": "mixed sizes (16 B..32 KiB) swapped through one array, cross-thread frees",
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("results")
    ap.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    args = ap.parse_args()
    with open(args.results) as f:
        medians = json.load(f)["medians"]
    plt.rcParams["svg.hashsalt"] = "zorvic"  # the same file for the same figures
    workloads = []
    for m in medians:
        if m["workload"] not in workloads:
            workloads.append(m["workload"])
    for w in workloads:
        fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4))
        for a in ALLOCATORS:
            rows = sorted((m for m in medians if m["workload"] == w and m["allocator"] == a),
                          key=lambda m: m["threads"])
            threads = [m["threads"] for m in rows]
            left.plot(threads, [m["ms"] for m in rows], label=a, **STYLE[a])
            right.plot(threads, [m["peak_mib"] for m in rows], label=a, **STYLE[a])
        glibc = sorted((m for m in medians if m["workload"] == w and m["allocator"] == "glibc"),
                       key=lambda m: m["threads"])
        right.plot([m["threads"] for m in glibc], [m["peak_mib"] * 1.1 + 2 for m in glibc], color="black",
                   linestyle="--", linewidth=1, label="goal: glibc × 1.1 + 2 MiB")
        right.legend(fontsize="small")
        for ax, what in ((left, "time (ms, median)"), (right, "peak resident memory (MiB, median)")):
            ax.set_xlabel("threads")
            ax.set_ylabel(what)
            ax.set_xticks(sorted({m["threads"] for m in medians if m["workload"] == w}))
            ax.set_ylim(bottom=0)
            ax.grid(True, alpha=0.3)
        left.legend(fontsize="small")
        fig.suptitle(f"{w}: {TITLES.get(w, '')}", fontsize="medium")
        fig.tight_layout()
        fig.savefig(os.path.join(args.out, f"malloc_{w}.svg"), metadata={"Date": None})
        plt.close(fig)


if __name__ == "__main__":
    main()
