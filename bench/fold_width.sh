#!/usr/bin/env bash
# The cost of width folding: sagasu-cli --fold-width against the exact search of the same keyword.
#
#   bench/fold_width.sh [--size-mb N] [--heavy-size-mb N] [--density D] [--seed S] [--runs N]
#                       [--jobs N] [--keywords "K1 K2 ..."] [--corpus DIR]...
#
# Builds sagasu-cli and the corpus generator (Release, in build/bench unless SAGASU_BENCH_BUILD
# names another directory) and makes two archives in bench/out/ if they are not there yet: one
# of the `real` shape (--size-mb, default 256) and one of the `record-heavy` shape (--heavy-size-mb,
# default 512, --density of the text bytes in record payloads, default 0.33). With --corpus
# (given once or more), the folders named are searched instead and nothing is generated or
# written. For each archive and keyword (default: シート ﾃﾞｰﾀ ＦＡＸ FAX 麒麟 データベース) it
# times with hyperfine, the page cache warm (one run not counted, then --runs, default 5):
#   sagasu-cli -s -j1 --fold-width KEYWORD DIR > /dev/null   and   sagasu-cli -s -j1 KEYWORD DIR
# and the same at --jobs threads (default 15), and prints the mean times and the ratio
# folded / exact (at most 1.5 is the aim), and the hit lines of each.
# Needs: cmake, ninja, ripgrep (bench/corpus.sh checks for it), python3, hyperfine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
size_mb=256
heavy_size_mb=512
density=0.33
seed=1
runs=5
jobs=15
fold_keywords="シート ﾃﾞｰﾀ ＦＡＸ FAX 麒麟 データベース"
corpora=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --size-mb) size_mb=$2; shift 2 ;;
    --heavy-size-mb) heavy_size_mb=$2; shift 2 ;;
    --density) density=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keywords) fold_keywords=$2; shift 2 ;;
    --corpus) corpora+=("$(cd "$2" && pwd)"); shift 2 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "fold_width.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# shellcheck source=bench/corpus.sh
source "$here/corpus.sh"
bench_build fold_width.sh "$root" hyperfine
if ((${#corpora[@]} == 0)); then
  bench_corpus "$gen" "$size_mb" "$seed" 麒麟 real
  corpora+=("$corpus")
  bench_corpus "$gen" "$heavy_size_mb" "$seed" 麒麟 record-heavy "" "$density"
  corpora+=("$corpus")
else
  for dir in "${corpora[@]}"; do
    echo "Warming the page cache for $dir ..."
    find "$dir" -type f -name '*.jaw' -exec cat {} + >/dev/null
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sagasu-fold-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%-44s %-14s %4s %10s %10s %7s %9s %9s\n' archive keyword jobs folded-ms exact-ms ratio \
  hits-fold hits-exact
for dir in "${corpora[@]}"; do
  for keyword in $fold_keywords; do
    # -c ends with status 1 when no document has a hit line.
    hits_fold=$({ "$cli" -s -j"$jobs" -c --fold-width "$keyword" "$dir" || true; } |
      awk -F: '{ n += $NF } END { print n + 0 }')
    hits_exact=$({ "$cli" -s -j"$jobs" -c "$keyword" "$dir" || true; } |
      awk -F: '{ n += $NF } END { print n + 0 }')
    for j in 1 "$jobs"; do
      json=$work/result.json
      # Status 1 (no hit line) is an answer, not a failure.
      hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$json" \
        "$cli -s -j$j --fold-width $keyword $dir" "$cli -s -j$j $keyword $dir" \
        >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
      python3 - "$json" "$(basename "$dir")" "$keyword" "$j" "$hits_fold" "$hits_exact" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
fold, exact = (r["mean"] * 1000 for r in results)
print(f"{sys.argv[2]:<44} {sys.argv[3]:<14} {sys.argv[4]:>4} {fold:10.1f} {exact:10.1f} "
      f"{fold / exact:7.2f} {sys.argv[5]:>9} {sys.argv[6]:>9}")
EOF
    done
  done
done
