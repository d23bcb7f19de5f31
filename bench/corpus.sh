# Sourced by the benchmark scripts: the synthetic archive, made once and kept in bench/out/.
#
#   bench_corpus GEN SIZE_MB SEED KEYWORD   sets `corpus` to the archive's folder, generating it
#                                           with the generator GEN if it is not there yet, and
#                                           reads it once so it is in the page cache.

bench_corpus() {
  local gen=$1 size_mb=$2 seed=$3 keyword=$4
  local out
  out=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/out
  corpus=$out/corpus-${size_mb}mb-seed$seed
  if [[ ! -f $corpus.done ]]; then
    echo "Generating $corpus ..."
    rm -rf "$corpus"
    mkdir -p "$out"
    "$gen" --out "$corpus" --size-mb "$size_mb" --seed "$seed" --keyword "$keyword" |
      tee "$corpus.info"
    touch "$corpus.done"
  fi
  echo "Warming the page cache ..."
  find "$corpus" -type f -name '*.jaw' -exec cat {} + >/dev/null
}
