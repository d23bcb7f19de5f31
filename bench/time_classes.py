#!/usr/bin/env python3
"""Times sagasu-cli against ripgrep for each class of keyword listed in a class file.

    time_classes.py CLASSES JOBS ROUNDS CLI OUT [RESULTS]

CLASSES has one class a line, tab-separated: name, archive folder, keyword (UTF-8), ripgrep's
pattern for its CP932 bytes, and "must" when both tools must find the same documents (else "-").
For each class the four commands

    sagasu-cli -s -c -j1 KEYWORD DIR > FILE      sagasu-cli -s -c -jJOBS KEYWORD DIR > FILE
    rg -j1 -a -c --no-messages -uuu -g '*.jaw' -e PATTERN DIR > FILE      (and -jJOBS)

are run in turn, round after round (the order turning each round, after one round that is not
counted), so that a machine whose speed drifts slows both tools alike; each ratio is the median
of the rounds' ratios. Both tools print, per document with hits, its path and its count of hit
lines (sagasu-cli counts the lines of its text as it cuts them, ripgrep the stretches between
LF bytes), so the documents with hits can be compared: for a "must" class a difference is
reported (ripgrep also reads locked documents and the bytes of control records, and a byte
match of a CP932 pair can span two characters), never fatal. Peak memory is sagasu-cli's at
JOBS threads, by GNU time, the largest of 3 runs: a child spawned here would count this
interpreter's memory as its own. RESULTS, when given, gets one tab-separated row per class.
"""
import os
import statistics
import subprocess
import sys
import time


def timed(argv, result):
    """Runs argv with its output in `result`; gives its seconds."""
    with open(result, "wb") as sink:
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, sink.fileno(), 1),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
        _, status = os.waitpid(pid, 0)
        seconds = time.perf_counter() - start
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) > 1:
        sys.exit(f"time_classes.py: {argv[0]} failed ({status})")
    return seconds


def peak_kib(argv):
    """The largest resident size of 3 runs of argv, as GNU time counts it."""
    peak = 0
    for _ in range(3):
        run = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, check=False)
        peak = max(peak, int(run.stderr.split()[-1]))
    return peak


def counts(result):
    """Documents with hits and their hit lines, from a `PATH:COUNT` listing."""
    documents = lines = 0
    with open(result, "rb") as rows:
        for row in rows:
            _, _, count = row.rstrip(b"\n").rpartition(b":")
            if count.isdigit() and int(count) > 0:
                documents += 1
                lines += int(count)
    return documents, lines


sizes = {}


def archive_bytes(directory):
    if directory not in sizes:
        sizes[directory] = sum(os.path.getsize(os.path.join(d, f))
                               for d, _, files in os.walk(directory) for f in files
                               if f.lower().endswith(".jaw"))
    return sizes[directory]


def main():
    classes, jobs, rounds, cli, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
        sys.argv[4], sys.argv[5]
    results = open(sys.argv[6], "a") if len(sys.argv) > 6 else None
    print()
    print(f"{'class':24s} {'keyword':10s} {'docs':>11s} {'hit lines':>9s}"
          f" {'1 thread':>9s} {'GB/s/core':>9s} {'all cores':>9s} {'GB/s/core':>9s}"
          f" {'sagasu -j1':>10s} {'rg -j1':>7s} {'sagasu -jN':>10s} {'rg -jN':>7s}"
          f" {'peak RSS':>9s}")
    differences = []
    for line in open(classes, encoding="utf-8"):
        cls, directory, keyword, pattern, must = line.rstrip("\n").split("\t")
        rg = ["rg", "-a", "-c", "--no-messages", "-uuu", "-g", "*.jaw", "-e", pattern, directory]
        commands = {
            "sagasu-j1": [cli, "-s", "-c", "-j1", keyword, directory],
            "rg-j1": [rg[0], "-j1", *rg[1:]],
            "sagasu-all": [cli, "-s", "-c", f"-j{jobs}", keyword, directory],
            "rg-all": [rg[0], f"-j{jobs}", *rg[1:]],
        }
        names = list(commands)
        times = {name: [] for name in names}
        for round_ in range(rounds + 1):  # round 0 warms up and is not counted
            order = names[round_ % 4:] + names[:round_ % 4]
            for name in order:
                tool = "sagasu" if name.startswith("sagasu") else "rg"
                seconds = timed(commands[name], f"{out}/result-{cls}.{tool}")
                if round_ > 0:
                    times[name].append(seconds)
        peak = peak_kib(commands["sagasu-all"])
        sagasu_docs, hit_lines = counts(f"{out}/result-{cls}.sagasu")
        rg_docs, _ = counts(f"{out}/result-{cls}.rg")
        median = {name: statistics.median(t) for name, t in times.items()}
        r1 = statistics.median(r / s for r, s in zip(times["rg-j1"], times["sagasu-j1"]))
        ra = statistics.median(r / s for r, s in zip(times["rg-all"], times["sagasu-all"]))
        gb = archive_bytes(directory) / 1e9
        per_core_1 = gb / median["sagasu-j1"]
        per_core_all = gb / median["sagasu-all"] / jobs
        mark = " "
        if must == "must" and sagasu_docs != rg_docs:
            mark = "*"
            differences.append(f"{cls} ({keyword}): sagasu-cli {sagasu_docs} documents,"
                               f" rg {rg_docs}")
        docs = f"{sagasu_docs}/{rg_docs}{mark}"
        # Keywords are printed in a field of 10 columns counted as characters: a CJK character
        # takes two columns, so they are padded by their width.
        width = sum(2 if ord(c) > 0x2000 else 1 for c in keyword)
        print(f"{cls:24s} {keyword}{' ' * max(0, 10 - width)} {docs:>11s} {hit_lines:9d}"
              f" {r1:8.2f}x {per_core_1:9.2f} {ra:8.2f}x {per_core_all:9.2f}"
              f" {median['sagasu-j1']:9.3f}s {median['rg-j1']:6.3f}s"
              f" {median['sagasu-all']:9.3f}s {median['rg-all']:6.3f}s {peak / 1024:7.1f}MiB")
        sys.stdout.flush()
        if results:
            results.write("\t".join(str(v) for v in (
                os.path.basename(directory), cls, keyword, f"{r1:.3f}", f"{ra:.3f}",
                f"{per_core_1:.3f}", f"{per_core_all:.3f}", peak, sagasu_docs, rg_docs,
                hit_lines)) + "\n")
            results.flush()
    print(f"\nratio = rg time / sagasu-cli time (above 1: sagasu-cli is faster), the median of"
          f" {rounds} rounds that run the four commands in turn; N = {jobs}; times are medians;"
          f" GB/s/core = archive bytes / time / threads (1 and N); docs = documents with hits,"
          f" sagasu-cli/rg, * where they must agree and do not")
    for difference in differences:
        print(f"  documents differ: {difference}")


if __name__ == "__main__":
    main()
