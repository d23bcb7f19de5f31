#!/usr/bin/env bash
# sagasu-cli against ripgrep for each class of keyword, on archives shaped like real ones.
#
#   bench/classes.sh [--size-mb N] [--documents N] [--seed S] [--runs N] [--only CLASS]
#                    [--density D] [--shapes "real small record-heavy"]
#                    [--keywords fixed|chosen|both] [--pick-seed S] [--jobs N]
#
# Builds sagasu-cli, the corpus generator and the keyword chooser (Release, in build/bench unless
# SAGASU_BENCH_BUILD names another directory) and makes the archives in bench/out/ if they are
# not there yet: one of the `real` shape (short lines, records on most lines, many 4 KiB
# documents and a few of 10 MiB; --size-mb, default 1024), one of --documents (default 100000)
# documents of 4 KiB, and one of the `record-heavy` shape (documents of 256 KiB-1 MiB whose
# lines carry many control records, --density of the text bytes in record payloads, default
# 0.33; --size-mb). --shapes limits the run to some of the three.
#
# Each archive gets two sets of keyword classes (--keywords, default both):
#   fixed   the words chosen by hand, the same in every run so that figures stay comparable:
#           rare 麒麟, no-hits 蹴鞠, digits 1999, filter-written 表示でき, common-word ます,
#           ascii FAX, and on the record-heavy archive no-filter-byte 鰻丼 (classes prefixed rh-);
#           small-docs 麒麟 on the archive of small documents.
#   chosen  the words sagasu-bench-keywords chooses from the archive's own byte and character
#           frequencies with --pick-seed (default 1), named CLASS#SEED (rare#1, rh-no-hits#1...):
#           see bench/pick_keywords.cpp for what each class takes.
# For each class bench/time_classes.py times, with the page cache warm, round after round with
# the four commands in turn (after one round that is not counted):
#   sagasu-cli -s -c -j1 KEYWORD DIR > FILE   and   sagasu-cli -s -c -jN KEYWORD DIR > FILE
#   rg -j1 -a -c --no-messages -uuu -g '*.jaw' -e '(?-u:\xNN...)' DIR > FILE   and with -jN
# (N = --jobs, default all cores; rg looks for the keyword's CP932 bytes; both print a count of
# hit lines per document with hits). It prints for each class the ratio rg time / sagasu time
# (above 1: sagasu is faster) at one thread and at N, sagasu-cli's speed beside each in GB/s per
# core (archive bytes / time / threads), the median times, the documents with hits of both
# tools (a difference is marked where they must agree: rare, no-hits, no-filter-byte,
# small-docs) and sagasu-cli's peak resident memory at N threads (GNU time, the largest of 3
# runs). The classes run are listed in bench/out/classes-report.txt.
# Needs: cmake, ninja, ripgrep, python3, /usr/bin/time.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
size_mb=1024
documents=100000
seed=1
runs=5
only=
density=0.33
shapes="real small record-heavy"
which=both
pick_seed=1
jobs=$(nproc)
while [[ $# -gt 0 ]]; do
  case $1 in
    --size-mb) size_mb=$2; shift 2 ;;
    --documents) documents=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --density) density=$2; shift 2 ;;
    --shapes) shapes=$2; shift 2 ;;
    --keywords) which=$2; shift 2 ;;
    --pick-seed) pick_seed=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,35p' "$0"; exit 0 ;;
    *) echo "classes.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
case $which in
  fixed | chosen | both) ;;
  *) echo "classes.sh: --keywords takes fixed, chosen or both" >&2; exit 2 ;;
esac

# shellcheck source=bench/corpus.sh
source "$here/corpus.sh"
bench_build classes.sh "$root" /usr/bin/time
out=$here/out
mkdir -p "$out"

all=$out/classes-all.tsv
: >"$all"
if [[ " $shapes " == *" real "* ]]; then
  bench_corpus "$gen" "$size_mb" "$seed" 麒麟 real
  bench_classes "$all" "" "$corpus" "$which" "$pick_seed" \
    rare=麒麟 no-hits=蹴鞠 digits=1999 filter-written=表示でき common-word=ます ascii=FAX
fi
if [[ " $shapes " == *" small "* ]]; then
  bench_corpus "$gen" "$size_mb" "$seed" 麒麟 small "$documents"
  bench_classes "$all" "" "$corpus" fixed "$pick_seed" small-docs=麒麟
fi
if [[ " $shapes " == *" record-heavy "* ]]; then
  bench_corpus "$gen" "$size_mb" "$seed" 麒麟 record-heavy "" "$density"
  # 鰻丼: no hits, and none of its bytes is one the filter writes.
  bench_classes "$all" rh- "$corpus" "$which" "$pick_seed" \
    rare=麒麟 no-hits=蹴鞠 no-filter-byte=鰻丼 digits=1999 filter-written=表示でき ascii=FAX \
    common-word=ます
fi

report=$out/classes-report.txt
: >"$report"
while IFS=$'\t' read -r class dir keyword pattern must; do
  [[ -n $only && $only != "$class" ]] && continue
  echo "== $class: $keyword in $dir"
  printf '%s\t%s\t%s\t%s\t%s\n' "$class" "$dir" "$keyword" "$pattern" "$must" >>"$report"
done <"$all"

python3 "$here/time_classes.py" "$report" "$jobs" "$runs" "$cli" "$out"
