#!/usr/bin/env bash
# sagasu-cli against ripgrep for each class of keyword, on archives shaped like real ones.
#
#   bench/classes.sh [--size-mb N] [--documents N] [--seed S] [--runs N] [--only CLASS]
#
# Builds sagasu-cli and the corpus generator (Release, in build/bench unless SAGASU_BENCH_BUILD
# names another directory) and makes two archives in bench/out/ if they are not there yet:
# one of the `real` shape (short lines, records on most lines, many 4 KiB documents and a few
# of 10 MiB; --size-mb, default 1024) and one of --documents (default 100000) documents of
# 4 KiB. For each keyword class it times, in one run, with the page cache warm, round after
# round with the four commands in turn (after one round that is not counted):
#   sagasu-cli -s -j1 KEYWORD DIR > FILE   and   sagasu-cli -s -jN KEYWORD DIR > FILE
#   rg -j1 -a -o -e '(?-u:\xNN...)' DIR > FILE   and the same with N threads
# (N = all cores; rg looks for the keyword's CP932 bytes and prints each of them with its path,
# so with many hits both write their results to a file). It prints for each class the ratio
# rg time / sagasu time (above 1: sagasu is faster) at one thread and at all cores, the median
# times, and sagasu-cli's peak resident memory at all cores (GNU time, the largest of 3 runs).
# Needs: cmake, ninja, ripgrep, python3, /usr/bin/time.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
size_mb=1024
documents=100000
seed=1
runs=5
only=
while [[ $# -gt 0 ]]; do
  case $1 in
    --size-mb) size_mb=$2; shift 2 ;;
    --documents) documents=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "classes.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# shellcheck source=bench/corpus.sh
source "$here/corpus.sh"
bench_build classes.sh "$root" /usr/bin/time
out=$here/out
mkdir -p "$out"
cores=$(nproc)

bench_corpus "$gen" "$size_mb" "$seed" 麒麟 real
real=$corpus
bench_corpus "$gen" "$size_mb" "$seed" 麒麟 small "$documents"
small=$corpus

# class  archive  keyword
classes=(
  "rare $real 麒麟"
  "no-hits $real 蹴鞠"
  "digits $real 1999"
  "filter-written $real 表示でき"
  "common-word $real ます"
  "ascii $real FAX"
  "small-docs $small 麒麟"
)

report=$out/classes-report.txt
: >"$report"
for entry in "${classes[@]}"; do
  read -r class dir keyword <<<"$entry"
  [[ -n $only && $only != "$class" ]] && continue
  pattern=$("$gen" --keyword-pattern --keyword "$keyword")
  echo "== $class: $keyword in $dir"
  echo "$class $dir $keyword $pattern" >>"$report"
done

# The four commands of a class are run in turn, round after round (the order turning each
# round), so that a machine whose speed drifts slows both tools alike; each ratio is the median
# of the ratios of the rounds. Peak memory is measured apart, by GNU time: a child spawned
# here would count this interpreter's memory as its own.
python3 - "$report" "$cores" "$runs" "$cli" "$out" <<'PY'
import os, re, statistics, subprocess, sys, time

report, cores, runs, cli, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]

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
        sys.exit(f"classes.sh: {argv[0]} failed ({status})")
    return seconds

def peak_kib(argv):
    """The largest resident size of 3 runs of argv, as GNU time counts it."""
    peak = 0
    for _ in range(3):
        run = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, check=False)
        peak = max(peak, int(run.stderr.split()[-1]))
    return peak

print()
print(f"{'class':15s} {'hit lines':>10s} {'1 thread':>9s} {'all cores':>9s}"
      f" {'sagasu -j1':>11s} {'rg -j1':>8s} {'sagasu -jN':>11s} {'rg -jN':>8s}"
      f" {'j1/jN':>6s} {'peak RSS':>9s}")
for line in open(report):
    cls, directory, keyword, pattern = line.split()
    commands = {
        "sagasu-j1": [cli, "-s", "-j1", keyword, directory],
        "rg-j1": ["rg", "-j1", "-a", "-o", "--no-messages", "-uuu", "-g", "*.jaw", "-e", pattern,
                  directory],
        "sagasu-all": [cli, "-s", f"-j{cores}", keyword, directory],
        "rg-all": ["rg", f"-j{cores}", "-a", "-o", "--no-messages", "-uuu", "-g", "*.jaw", "-e",
                   pattern, directory],
    }
    names = list(commands)
    times = {name: [] for name in names}
    for round_ in range(runs + 1):  # round 0 warms up and is not counted
        order = names[round_ % 4:] + names[:round_ % 4]
        for name in order:
            tool = "sagasu" if name.startswith("sagasu") else "rg"
            seconds = timed(commands[name], f"{out}/result-{cls}.{tool}")
            if round_ > 0:
                times[name].append(seconds)
    peak = peak_kib(commands["sagasu-all"])
    with open(f"{out}/result-{cls}.sagasu", "rb") as result:
        hits = sum(1 for row in result if re.match(rb"[0-9]+:", row))
    median = {name: statistics.median(t) for name, t in times.items()}
    r1 = statistics.median(r / s for r, s in zip(times["rg-j1"], times["sagasu-j1"]))
    ra = statistics.median(r / s for r, s in zip(times["rg-all"], times["sagasu-all"]))
    print(f"{cls:15s} {hits:10d} {r1:8.2f}x {ra:8.2f}x {median['sagasu-j1']:10.3f}s"
          f" {median['rg-j1']:7.3f}s {median['sagasu-all']:10.3f}s {median['rg-all']:7.3f}s"
          f" {median['sagasu-j1'] / median['sagasu-all']:5.1f}x {peak / 1024:7.1f}MiB")
    sys.stdout.flush()
print(f"\nratio = rg time / sagasu-cli time (above 1: sagasu-cli is faster), the median of {runs}"
      f" rounds that run the four commands in turn; N = {cores}; times are medians")
PY
