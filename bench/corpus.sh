# Sourced by the benchmark scripts: the Release build, and the synthetic archive, made once and
# kept in bench/out/.
#
#   bench_build NAME ROOT [TOOL...]
#                           checks the tools every script needs and the TOOLs this one needs
#                           too (NAME is the script's name in the messages), builds sagasu-cli,
#                           the generator and the keyword chooser (Release, in build/bench of
#                           ROOT unless SAGASU_BENCH_BUILD names another directory) and sets
#                           `cli`, `gen` and `keywords` to them.
#
#   bench_corpus GEN SIZE_MB SEED KEYWORD [SHAPE [DOCUMENTS [DENSITY]]]
#                       sets `corpus` to the archive's folder, generating it with the generator
#                       GEN if it is not there yet, and reads it once so it is in the page cache.
#                       SHAPE is a --shape of the generator (default mixed); DOCUMENTS, when
#                       given, ends the archive after that many documents instead of SIZE_MB;
#                       DENSITY is the record-heavy shape's --record-density.
#
#   bench_archive GEN NAME GEN_ARGS...
#                       the same for an archive named NAME made by `GEN --out DIR GEN_ARGS...`.
#
#   bench_classes CLASSES PREFIX DIR WHICH SEED [FIXED...]
#                       appends the keyword classes of the archive DIR to the class file
#                       CLASSES (as bench/time_classes.py reads it), each named PREFIX + class.
#                       WHICH is fixed, chosen or both: `fixed` adds the FIXED words, each
#                       CLASS=WORD; `chosen` adds the words sagasu-bench-keywords chooses from the
#                       archive with SEED, named CLASS#SEED, and prints them. The
#                       choice is kept beside the archive (DIR.keywords-seedSEED) and reused.
#                       rare, no-hits, no-filter-byte and small-docs are the classes whose
#                       documents with hits both tools must agree on.

bench_corpus() {
  local gen=$1 size_mb=$2 seed=$3 keyword=$4 shape=${5:-mixed} documents=${6:-} density=${7:-}
  local name
  local -a extra=()
  if [[ -n $documents ]]; then
    name=corpus-$shape-${documents}docs-seed$seed
    extra=(--documents "$documents")
  elif [[ $shape == mixed ]]; then
    name=corpus-${size_mb}mb-seed$seed
  elif [[ -n $density ]]; then
    name=corpus-$shape-${size_mb}mb-density$density-seed$seed
    extra=(--record-density "$density")
  else
    name=corpus-$shape-${size_mb}mb-seed$seed
  fi
  bench_archive "$gen" "$name" --size-mb "$size_mb" --seed "$seed" --keyword "$keyword" \
    --shape "$shape" "${extra[@]}"
}

bench_archive() {
  local gen=$1 name=$2
  shift 2
  corpus=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/out/$name
  if [[ ! -f $corpus.done ]]; then
    echo "Generating $corpus ..."
    rm -rf "$corpus"
    mkdir -p "$(dirname "$corpus")"
    "$gen" --out "$corpus" "$@" | tee "$corpus.info"
    touch "$corpus.done"
  fi
  echo "Warming the page cache ..."
  find "$corpus" -type f -name '*.jaw' -exec cat {} + >/dev/null
}

bench_classes() {
  local classes=$1 prefix=$2 dir=$3 which=$4 seed=$5 entry cls word must chosen
  shift 5
  local -a entries=()
  if [[ $which == fixed || $which == both ]]; then
    entries+=("$@")
  fi
  if [[ $which == chosen || $which == both ]]; then
    chosen=$dir.keywords-seed$seed
    if [[ ! -s $chosen ]]; then
      "$keywords" "$dir" --seed "$seed" >"$chosen.part"
      mv "$chosen.part" "$chosen"
    fi
    echo "Keywords chosen from $dir with seed $seed:"
    sed 's/^/  /' "$chosen"
    while read -r cls word _; do
      [[ $cls == '#'* || $word == - ]] && continue
      entries+=("$cls#$seed=$word")
    done <"$chosen"
  fi
  for entry in "${entries[@]}"; do
    cls=${entry%%=*}
    word=${entry#*=}
    case ${cls%#*} in
      rare | no-hits | no-filter-byte | small-docs) must=must ;;
      *) must=- ;;
    esac
    printf '%s\t%s\t%s\t%s\t%s\n' "$prefix$cls" "$dir" "$word" \
      "$("$gen" --keyword-pattern --keyword "$word")" "$must" >>"$classes"
  done
}

bench_build() {
  local name=$1 root=$2 tool build
  shift 2
  for tool in cmake ninja rg python3 "$@"; do
    command -v "$tool" >/dev/null ||
      { echo "$name: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
  done
  build=${SAGASU_BENCH_BUILD:-$root/build/bench}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAGASU_BUILD_GUI=OFF \
    -DSAGASU_BUILD_TESTS=OFF -DSAGASU_BUILD_FUZZERS=OFF -DSAGASU_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target sagasu-cli sagasu-bench-gen sagasu-bench-keywords >/dev/null
  cli=$build/src/cli/sagasu-cli
  gen=$build/bench/sagasu-bench-gen
  keywords=$build/bench/sagasu-bench-keywords
}
