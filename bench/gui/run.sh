#!/usr/bin/env bash
# The search from the window against sagasu-cli with the same number of threads, and the stop
# latency of the progress window's "検索中止！".
#
#   bench/gui/run.sh [--size-mb N] [--seed S] [--shape SHAPE] [--keyword WORD] [--runs N]
#                    [--stop-runs N]
#
# Builds sagasu-cli, the corpus generator and sagasu-bench-gui (Release, in build/bench-gui
# unless SAGASU_BENCH_GUI_BUILD names another directory), writes the archive to bench/out/ as
# bench/run.sh does if it is not there yet (SHAPE is a --shape of the generator, default mixed),
# reads it once so it is in the page cache, then for one thread and for all cores:
#   - times `sagasu-cli -s -jN KEYWORD DIR > FILE` with hyperfine (FILE in bench/out/);
#   - runs sagasu-bench-gui on the offscreen platform: the search from the window (click on
#     "検索(&S)" to the results window shown), what the results list costs per entry, and the
#     stop runs (click on "検索中止！" 50 ms into the document phase, to the end of the run).
# Prints the means, the ratio window / CLI (target <= 1.25), the stop latency (target <= 100 ms)
# and, per entry of the results list, the resident growth of the window's program once the list
# is shown and laid out, what emptying the list gives back, the list's own count and the
# entries' own bytes. A common word (e.g. --shape real --keyword ます) gives millions of entries.
# Needs: cmake, ninja, hyperfine, python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
size_mb=1024
seed=1
shape=mixed
keyword=麒麟
runs=5
stop_runs=10
while [[ $# -gt 0 ]]; do
  case $1 in
    --size-mb) size_mb=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --shape) shape=$2; shift 2 ;;
    --keyword) keyword=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --stop-runs) stop_runs=$2; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

for tool in cmake ninja hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 2; }
done

build=${SAGASU_BENCH_GUI_BUILD:-$root/build/bench-gui}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAGASU_BUILD_GUI=ON \
  -DSAGASU_BUILD_TESTS=OFF -DSAGASU_BUILD_FUZZERS=OFF -DSAGASU_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target sagasu-cli sagasu-bench-gen sagasu-bench-gui >/dev/null
cli=$build/src/cli/sagasu-cli
gen=$build/bench/sagasu-bench-gen
gui=$build/bench/gui/sagasu-bench-gui

out=$root/bench/out
# shellcheck source=bench/corpus.sh
source "$root/bench/corpus.sh"
bench_corpus "$gen" "$size_mb" "$seed" "$keyword" "$shape"
files=$(find "$corpus" -type f -name '*.jaw' | wc -l)
cores=$(nproc)
echo "Archive: $corpus: $files documents; keyword $keyword; $cores cores"

export QT_QPA_PLATFORM=offscreen
summary=()
for jobs in 1 "$cores"; do
  json=$out/hyperfine-gui-cli-j$jobs.json
  hyperfine --warmup 1 --runs "$runs" --export-json "$json" -n "sagasu-cli -j$jobs" \
    "'$cli' -s -j$jobs '$keyword' '$corpus' > '$out/gui-cli-results.txt'" >/dev/null
  cli_mean=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$json")
  log=$out/gui-j$jobs.log
  "$gui" --start "$corpus" --keyword "$keyword" --jobs "$jobs" --runs "$runs" \
    --stop-runs "$stop_runs" --stop-after-ms 50 2>/dev/null | tee "$log" | grep -v '^RESULT'
  gui_mean=$(sed -n 's/^RESULT search_mean_s=\([0-9.]*\).*/\1/p' "$log")
  stop=$(sed -n 's/^RESULT stop_mean_ms=\([0-9.]*\) stop_max_ms=\([0-9.]*\).*/\1 \2/p' "$log")
  list=$(sed -n 's/^RESULT \(shown_per_entry=.*\)/\1/p' "$log")
  summary+=("$(python3 - "$jobs" "$cli_mean" "$gui_mean" "$stop" "$list" <<'PY'
import sys
jobs, cli, gui = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
stop = sys.argv[4].split()
costs = dict(pair.split("=") for pair in sys.argv[5].split())
ratio = gui / cli
line = (f"-j{jobs:<3} sagasu-cli {cli:7.3f} s   window {gui:7.3f} s   window/cli {ratio:4.2f} "
        f"(target <= 1.25: {'met' if ratio <= 1.25 else 'MISSED'})")
if stop:
    mean, worst = float(stop[0]), float(stop[1])
    line += (f"   stop mean {mean:.1f} ms, max {worst:.1f} ms "
             f"(target <= 100: {'met' if worst <= 100 else 'MISSED'})")
else:
    line += "   stop: every run ended before the click"
if costs:
    own = float(costs["own_per_entry"])
    line += (f"\n     results list per entry: own bytes {own:.1f}, list's count "
             f"{float(costs['held_per_entry']):.1f}, resident growth shown "
             f"{float(costs['shown_per_entry']):.1f} / laid out "
             f"{float(costs['laid_out_per_entry']):.1f}, given back when emptied "
             f"{float(costs['given_back_per_entry']):.1f} (target <= own + 16 = {own + 16:.1f}: "
             f"list's count {'met' if float(costs['held_per_entry']) <= own + 16 else 'MISSED'}, "
             f"resident growth laid out "
             f"{'met' if float(costs['laid_out_per_entry']) <= own + 16 else 'MISSED'})")
print(line)
PY
)")
done
echo
printf '%s\n' "${summary[@]}"
