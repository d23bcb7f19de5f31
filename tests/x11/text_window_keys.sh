#!/usr/bin/env bash
# On a real X server (run it under with_xvfb.sh): `sagasu a.jaw b.jaw c.jaw` opens three text
# windows, each a step down and to the right of the one before (none hides another); Escape
# closes one, Ctrl+W the next, Escape the last, and the program ends with status 0.
#
#   tests/x11/text_window_keys.sh SAGASU DOCUMENT
set -euo pipefail

sagasu=$1
document=$2

source "$(dirname "${BASH_SOURCE[0]}")/document_window.sh" xdotool
running() { kill -0 "$pid" 2>/dev/null; }
# The visible window named "$1 - Sagasu", into $found.
found=""
window_of() { found=$(xdotool search --onlyvisible --name "^$1 - Sagasu\$" 2>/dev/null | head -n 1); [[ -n $found ]]; }
gone() { ! xdotool search --onlyvisible --name "^$1 - Sagasu\$" >/dev/null 2>&1; }

names=(a.jaw b.jaw c.jaw)
for name in "${names[@]}"; do cp "$document" "$work/$name"; done
(cd "$work" && exec "$sagasu" "${names[@]}") &
pid=$!

declare -A windows
previous=""
for name in "${names[@]}"; do
  wait_for 30 window_of "$name" || fail "no window for $name"
  windows[$name]=$found
done
for name in "${names[@]}"; do
  # Where the window lies on the screen (its client area), as X and Y.
  eval "$(xdotool getwindowgeometry --shell "${windows[$name]}")"
  echo "$name at $X,$Y"
  if [[ -n $previous ]]; then
    read -r px py <<<"$previous"
    ((X > px && Y > py)) || fail "$name at $X,$Y is not down and to the right of $px,$py"
  fi
  previous="$X $Y"
done

# Escape, Ctrl+W, Escape: each closes the window it is typed into.
keys=(Escape ctrl+w Escape)
for i in 0 1 2; do
  name=${names[$i]}
  closed=false
  for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "${windows[$name]}" 2>/dev/null || true
    xdotool key --clearmodifiers "${keys[$i]}"
    if wait_for 5 gone "$name"; then closed=true; break; fi
  done
  $closed || fail "${keys[$i]} did not close the window of $name"
  echo "${keys[$i]} closed $name"
done
wait_for 30 bash -c "! kill -0 $pid 2>/dev/null" || fail "the program did not end with its last window"
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || fail "the program ended with status $status"
echo "the program ended with its last window"
