#!/usr/bin/env bash
# Checks the keywords sagasu-bench-keywords chooses against what they claim, on small archives
# of the record-heavy and the real shape sampled in part (--sample-mb 2 of about 24 MB), so that
# the claims about the whole archive rest on its pass over all of it:
#   rare            two kanji; 1-50 hit lines for sagasu-cli, its bytes 1-50 times in the archive
#   no-hits         two kanji; no hit line, its bytes nowhere in the archive
#   no-filter-byte  as no-hits, and no byte the line filter can write by itself
#   digits, ascii   4 digits, 3 upper-case letters, with hit lines
#   filter-written  2 to 4 characters of "このファイルは表示できません"
#   common-word     two full-width kana or kanji, in at least as many lines as ます, です, した
# and that the same archive and seed give the same keywords.
#
#   bench/keywords_test.sh SAGASU_CLI SAGASU_BENCH_GEN SAGASU_BENCH_KEYWORDS
set -euo pipefail

cli=$1 gen=$2 keywords=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The hit lines sagasu-cli counts for a keyword, over all documents (its status 1: none).
hit_lines() {
  local status=0
  "$cli" -s -c -j2 "$1" "$2" >"$work/counts" || status=$?
  ((status <= 1)) || { echo "sagasu-cli failed ($status)" >&2; exit 1; }
  awk -F: '{s += $NF} END {print s + 0}' "$work/counts"
}

# How often the keyword's CP932 bytes occur in the archive's files, anywhere.
occurrences() {
  local bytes
  bytes=$(printf '%s' "$1" | iconv -f UTF-8 -t CP932)
  { LC_ALL=C grep -r -a -o -F -e "$bytes" --include='*.jaw' "$2" || true; } | wc -l
}

# The keyword's CP932 bytes in hex, two digits a byte.
hex() {
  printf '%s' "$1" | iconv -f UTF-8 -t CP932 | od -An -tx1 | tr -d ' \n'
}

is_two_kanji() {
  [[ $(hex "$1") =~ ^(8[89a-f]|9[0-9a-f]|e[0-9a])[0-9a-f]{2}(8[89a-f]|9[0-9a-f]|e[0-9a])[0-9a-f]{2}$ ]]
}

# The bytes FilterMayProduce names: space, CR, LF, | - +, digits, 0x84 and 0x9F-0xA9 of the
# ruled lines, the bytes of このファイルは表示できません.
filter_bytes=" 20 0d 0a 7c 2d 2b 30 31 32 33 34 35 36 37 38 39 84 9f a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 "
for b in $(hex このファイルは表示できません | sed 's/../& /g'); do filter_bytes+="$b "; done

check_archive() {
  local dir=$1 chosen=$work/chosen cls word rest lines count b
  "$keywords" "$dir" --seed 7 --sample-mb 2 >"$chosen"
  "$keywords" "$dir" --seed 7 --sample-mb 2 | cmp -s - "$chosen" ||
    fail "$dir: the same seed gave other keywords"
  cat "$chosen"
  for cls in rare no-hits no-filter-byte digits filter-written ascii common-word; do
    grep -q "^$cls " "$chosen" || fail "$dir: no line for $cls"
  done
  while read -r cls word rest; do
    if [[ $cls == '#'* ]]; then continue; fi
    if [[ $word == - ]]; then
      fail "$dir: no keyword for $cls"
      continue
    fi
    lines=$(hit_lines "$word" "$dir")
    case $cls in
      rare)
        is_two_kanji "$word" || fail "$dir: rare $word is not two kanji"
        ((lines >= 1 && lines <= 50)) || fail "$dir: rare $word has $lines hit lines"
        count=$(occurrences "$word" "$dir")
        ((count >= 1 && count <= 50)) || fail "$dir: rare $word occurs $count times"
        ;;
      no-hits | no-filter-byte)
        is_two_kanji "$word" || fail "$dir: $cls $word is not two kanji"
        ((lines == 0)) || fail "$dir: $cls $word has $lines hit lines"
        count=$(occurrences "$word" "$dir")
        ((count == 0)) || fail "$dir: $cls $word occurs $count times"
        if [[ $cls == no-filter-byte ]]; then
          for b in $(hex "$word" | sed 's/../& /g'); do
            if [[ $filter_bytes == *" $b "* ]]; then fail "$dir: $word has the filter's byte $b"; fi
          done
        fi
        ;;
      digits)
        [[ $word =~ ^[0-9]{4}$ ]] || fail "$dir: digits $word"
        ((lines >= 1)) || fail "$dir: digits $word has no hit line"
        ;;
      ascii)
        [[ $word =~ ^[A-Z]{3}$ ]] || fail "$dir: ascii $word"
        ((lines >= 1)) || fail "$dir: ascii $word has no hit line"
        ;;
      filter-written)
        ((${#word} >= 2 && ${#word} <= 4)) && [[ このファイルは表示できません == *"$word"* ]] ||
          fail "$dir: filter-written $word"
        ;;
      common-word)
        [[ $(hex "$word") =~ ^(8[2-9a-f]|9[0-9a-f]|e[0-9a])[0-9a-f]{2}(8[2-9a-f]|9[0-9a-f]|e[0-9a])[0-9a-f]{2}$ ]] ||
          fail "$dir: common-word $word is not two full-width characters"
        for other in ます です した; do
          ((lines >= $(hit_lines "$other" "$dir"))) ||
            fail "$dir: common-word $word ($lines lines) is rarer than $other"
        done
        ;;
      *) fail "$dir: unknown class $cls" ;;
    esac
  done <"$chosen"
}

"$gen" --out "$work/heavy" --size-mb 24 --seed 3 --shape record-heavy >/dev/null
check_archive "$work/heavy"
"$gen" --out "$work/real" --size-mb 24 --seed 3 --shape real >/dev/null
check_archive "$work/real"

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "keywords checked"
