#!/usr/bin/env bash
# Throughput of sagasu-cli against ripgrep on a synthetic archive of .JAW documents.
#
#   bench/run.sh [--size-mb N] [--seed S] [--keyword WORD] [--runs N]
#
# Builds sagasu-cli and the corpus generator (Release, in build/bench unless SAGASU_BENCH_BUILD
# names another directory), writes the archive to bench/out/ if it is not there yet, reads it
# once so it is in the page cache, then times with hyperfine:
#   sagasu-cli -s -j1 KEYWORD DIR          and  sagasu-cli -s KEYWORD DIR (all cores)
#   rg -j1 -c ... -e '(?-u:\xNN...)' DIR   and  the same at all cores
# where rg searches for the keyword's CP932 bytes as a byte literal. It prints the throughput
# of each (MB/s, 1 MB = 10^6 bytes of document files), the ratios sagasu/rg at one thread and
# at all cores, and the peak resident memory of sagasu-cli (GNU time, package `time`).
# Needs: cmake, ninja, hyperfine, ripgrep, python3, /usr/bin/time.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
size_mb=1024
seed=1
keyword=麒麟
runs=5
while [[ $# -gt 0 ]]; do
  case $1 in
    --size-mb) size_mb=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --keyword) keyword=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# shellcheck source=bench/corpus.sh
source "$here/corpus.sh"
bench_build run.sh "$root" hyperfine /usr/bin/time
out=$here/out
bench_corpus "$gen" "$size_mb" "$seed" "$keyword"
pattern=$("$gen" --keyword-pattern --keyword "$keyword")
bytes=$(find "$corpus" -type f -name '*.jaw' -printf '%s\n' | awk '{s += $1} END {printf "%d", s}')
files=$(find "$corpus" -type f -name '*.jaw' | wc -l)
cores=$(nproc)

echo "Archive: $corpus: $files documents, $bytes bytes; keyword $keyword = $pattern; $cores cores"

sagasu_hits=$("$cli" -s --json "$keyword" "$corpus" | grep -c '"type":"hit"' || true)
rg_hits=$(rg --count-matches --no-messages -uuu -g '*.jaw' -e "$pattern" "$corpus" |
  awk -F: '{s += $NF} END {print s + 0}')
# rg counts every occurrence of the bytes, also in locked documents, in the bytes of control
# records and across character boundaries; sagasu-cli counts hit lines of readable documents.
echo "Found: sagasu-cli $sagasu_hits hit lines; rg $rg_hits occurrences of the bytes"

json=$out/hyperfine-${size_mb}mb.json
hyperfine --warmup 1 --runs "$runs" --ignore-failure --export-json "$json" \
  -n "sagasu-j1" "'$cli' -s -j1 '$keyword' '$corpus' >/dev/null" \
  -n "sagasu-all" "'$cli' -s '$keyword' '$corpus' >/dev/null" \
  -n "rg-j1" "rg -j1 -c --no-messages -uuu -g '*.jaw' -e '$pattern' '$corpus' >/dev/null" \
  -n "rg-all" "rg -c --no-messages -uuu -g '*.jaw' -e '$pattern' '$corpus' >/dev/null"

rss_j1=$(/usr/bin/time -f %M "$cli" -s -j1 "$keyword" "$corpus" 2>&1 >/dev/null | tail -1)
rss_all=$(/usr/bin/time -f %M "$cli" -s "$keyword" "$corpus" 2>&1 >/dev/null | tail -1)

python3 - "$json" "$bytes" "$rss_j1" "$rss_all" <<'PY'
import json, sys
path, size, rss_j1, rss_all = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
results = {r["command"]: r for r in json.load(open(path))["results"]}
def mbs(name):
    return size / results[name]["mean"] / 1e6
print()
for name in ("sagasu-j1", "sagasu-all", "rg-j1", "rg-all"):
    r = results[name]
    print(f"{name:11s} mean {r['mean']:8.3f} s  ± {r['stddev']:.3f}   {mbs(name):9.1f} MB/s")
print()
r1 = mbs("sagasu-j1") / mbs("rg-j1")
ra = mbs("sagasu-all") / mbs("rg-all")
print(f"sagasu/rg at 1 thread:  {r1:.2f}")
print(f"sagasu/rg at all cores: {ra:.2f}   (target >= 0.5: {'met' if ra >= 0.5 else 'MISSED'})")
print(f"sagasu-cli peak RSS: -j1 {rss_j1 / 1024:.1f} MiB, all cores {rss_all / 1024:.1f} MiB"
      f"   (target < 64 MiB: {'met' if max(rss_j1, rss_all) < 64 * 1024 else 'MISSED'})")
PY
