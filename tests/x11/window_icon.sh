#!/usr/bin/env bash
# On a real X server (run it under with_xvfb.sh): the window of `sagasu DOCUMENT` carries the
# program icon in every size of the icon theme's set (_NET_WM_ICON, as xprop shows it), the sizes
# resources/CMakeLists.txt has the build render.
#
#   tests/x11/window_icon.sh SAGASU DOCUMENT SOURCE-DIR
set -euo pipefail

sagasu=$1
document=$2
source_dir=$3

source "$(dirname "${BASH_SOURCE[0]}")/document_window.sh" xdotool xprop

expected=$(sed -n 's/^set(SAGASU_ICON_SIZES \([0-9 ]*\))$/\1/p' "$source_dir/resources/CMakeLists.txt")
[[ -n $expected ]] || fail "no icon sizes in resources/CMakeLists.txt"

"$sagasu" "$document" &
pid=$!
name=$(basename "$document")
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name "^$name - Sagasu\$" 2>/dev/null | head -n 1) || true
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || fail "no window for $name"

# "Icon (16 x 16):" for each picture of the property, as "16x16", smallest first. xprop reads
# only the first part of a long property unless -len lets it read all of it.
sizes=$(xprop -len 16000000 -id "$window" _NET_WM_ICON |
        sed -n 's/^.*Icon (\([0-9]*\) x \([0-9]*\)):.*$/\1x\2/p' | sort -n | tr '\n' ' ')
wanted=$(for size in $expected; do printf '%sx%s ' "$size" "$size"; done)
echo "_NET_WM_ICON sizes: $sizes"
[[ $sizes == "$wanted" ]] || fail "the window icon has the sizes '$sizes', not '$wanted'"
