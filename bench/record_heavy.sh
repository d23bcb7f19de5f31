#!/usr/bin/env bash
# sagasu-cli against ripgrep over a sweep of record-heavy archives, each differing from a base
# archive in one property, and the worst ratio of each keyword class over all of them.
#
#   bench/record_heavy.sh [--quick] [--runs N] [--jobs N] [--size-mb N] [--large-mb N]
#                         [--keywords fixed|chosen|both] [--pick-seed S]
#
# The base archive is of the generator's `record-heavy` shape, --size-mb MiB (default 256) with
# seed 1, record density 0.33 and the generator's defaults for the rest. The sweep adds one
# archive for each of: seed 2 and 3; density 0.2 and 0.5; --large-mb MiB (default 1024);
# --fe-kinds 0 (no line end has the kind byte 0xFE) and 30 (default 120); --short-lines 2 and 32
# (default 8); --kanji-spread off; --payload-zeros 0 and 10 (default 7). That is 13 archives,
# about 12 x 256 MiB + 1 GiB = 4 GiB of disk by default; --quick takes the base and the
# density-0.5 archive only, with 3 rounds (a few minutes). Archives are made in bench/out/ (kept
# and reused: the names say how they were made, e.g.
# corpus-record-heavy-256mb-density0.33-seed1-fe0), each with its chosen keywords beside it (see
# bench/pick_keywords.cpp).
#
# On each archive every keyword class is timed by bench/time_classes.py as bench/classes.sh
# does (the fixed words and, with --keywords, those chosen with --pick-seed, default 1; --runs
# rounds, default 5; N = --jobs, default all cores), its table printed as it goes. At the end a
# table gives, per class, the worst ratio rg time / sagasu-cli time at 1 thread and at N threads
# over the archives, which archive and keyword gave it and sagasu-cli's GB/s per core there,
# then the disk the archives take. Rows go to bench/out/record-heavy-results.tsv.
# Needs: cmake, ninja, ripgrep, python3, /usr/bin/time.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
quick=
runs=5
jobs=$(nproc)
size_mb=256
large_mb=1024
which=both
pick_seed=1
runs_given=
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=1; shift ;;
    --runs) runs=$2; runs_given=1; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --size-mb) size_mb=$2; shift 2 ;;
    --large-mb) large_mb=$2; shift 2 ;;
    --keywords) which=$2; shift 2 ;;
    --pick-seed) pick_seed=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "record_heavy.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
case $which in
  fixed | chosen | both) ;;
  *) echo "record_heavy.sh: --keywords takes fixed, chosen or both" >&2; exit 2 ;;
esac
[[ -n $quick && -z $runs_given ]] && runs=3

# shellcheck source=bench/corpus.sh
source "$here/corpus.sh"
bench_build record_heavy.sh "$root" /usr/bin/time
out=$here/out
mkdir -p "$out"

# label  size  seed  density  generator options beyond the defaults  name suffix
variants=("base $size_mb 1 0.33 - -")
if [[ -n $quick ]]; then
  variants+=("density=0.5 $size_mb 1 0.5 - -")
else
  variants+=(
    "seed=2 $size_mb 2 0.33 - -"
    "seed=3 $size_mb 3 0.33 - -"
    "density=0.2 $size_mb 1 0.2 - -"
    "density=0.5 $size_mb 1 0.5 - -"
    "size=${large_mb}mb $large_mb 1 0.33 - -"
    "fe-kinds=0 $size_mb 1 0.33 --fe-kinds=0 -fe0"
    "fe-kinds=30 $size_mb 1 0.33 --fe-kinds=30 -fe30"
    "short-lines=2 $size_mb 1 0.33 --short-lines=2 -short2"
    "short-lines=32 $size_mb 1 0.33 --short-lines=32 -short32"
    "kanji-spread=off $size_mb 1 0.33 --kanji-spread=off -spreadoff"
    "payload-zeros=0 $size_mb 1 0.33 --payload-zeros=0 -zeros0"
    "payload-zeros=10 $size_mb 1 0.33 --payload-zeros=10 -zeros10"
  )
fi

results=$out/record-heavy-results.tsv
labels=$out/record-heavy-labels.tsv
: >"$results"
: >"$labels"
archives=()
for variant in "${variants[@]}"; do
  read -r label size seed density option suffix <<<"$variant"
  extra=()
  [[ $option != - ]] && extra=("${option%%=*}" "${option#*=}")
  [[ $suffix == - ]] && suffix=
  name=corpus-record-heavy-${size}mb-density$density-seed$seed$suffix
  bench_archive "$gen" "$name" --size-mb "$size" --seed "$seed" --keyword 麒麟 \
    --shape record-heavy --record-density "$density" "${extra[@]}"
  archives+=("$corpus")
  printf '%s\t%s\n' "$name" "$label" >>"$labels"
  classes=$out/record-heavy-classes.tsv
  : >"$classes"
  bench_classes "$classes" "" "$corpus" "$which" "$pick_seed" \
    rare=麒麟 no-hits=蹴鞠 no-filter-byte=鰻丼 digits=1999 filter-written=表示でき ascii=FAX \
    common-word=ます
  echo "== $label: $corpus"
  python3 "$here/time_classes.py" "$classes" "$jobs" "$runs" "$cli" "$out" "$results"
done

python3 - "$results" "$labels" "$jobs" "$runs" <<'PY'
import sys
results, labels, jobs, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
label = dict(line.rstrip("\n").split("\t") for line in open(labels, encoding="utf-8"))
worst = {}  # class -> {threads: row}
order = []
for line in open(results, encoding="utf-8"):
    archive, cls, keyword, r1, ra, g1, ga, _, sdocs, rdocs, _ = line.rstrip("\n").split("\t")
    if cls not in worst:
        worst[cls] = {}
        order.append(cls)
    for threads, ratio, per_core in (("1", float(r1), g1), ("N", float(ra), ga)):
        best = worst[cls].get(threads)
        if best is None or ratio < best[0]:
            worst[cls][threads] = (ratio, label.get(archive, archive), keyword, float(per_core))
print(f"\nWorst ratio per class over {len(label)} archives ({runs} rounds, N = {jobs}):")
print(f"{'class':22s} {'1 thread':>9s} {'GB/s/core':>9s}  {'archive, keyword':30s}"
      f" {'N threads':>9s} {'GB/s/core':>9s}  archive, keyword")
for cls in order:
    r1, a1, k1, g1 = worst[cls]["1"]
    ra, aa, ka, ga = worst[cls]["N"]
    where1 = f"{a1}, {k1}"
    width = sum(2 if ord(c) > 0x2000 else 1 for c in where1)
    print(f"{cls:22s} {r1:8.2f}x {g1:9.2f}  {where1}{' ' * max(0, 30 - width)}"
          f" {ra:8.2f}x {ga:9.2f}  {aa}, {ka}")
print("ratio = rg time / sagasu-cli time (above 1: sagasu-cli is faster); GB/s/core: sagasu-cli's"
      " on that archive")
PY
echo
echo "Disk taken by the archives of this sweep:"
du -sch "${archives[@]}" | tail -1
df -h "$out" | tail -1
