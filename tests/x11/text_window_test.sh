#!/usr/bin/env bash
# On a real X server (run it under with_xvfb.sh): `sagasu DOCUMENT` shows a document text window
# whose caption names the file and whose rows hold line 9 "シート1"; pressing Ctrl+End makes that
# row current; Ctrl+F, "sheet" and Enter find line 7 "sheet1"; choosing ﾌｧｲﾙ(&F) -> 閉じる(&C) with the keyboard closes it,
# and the program ends with it. A missing document gives the message box and no window.
#
#   tests/x11/text_window_test.sh SAGASU DOCUMENT [GRAB_TOOL]
#
# The window reports what it shows (its caption and rows, the current row) to the file named by
# SAGASU_TEXT_WINDOW_REPORT. With SAGASU_SCREENSHOT_DIR set and GRAB_TOOL given, a picture of the
# window as the X server shows it is saved there as frmText-x11.png.
set -euo pipefail

sagasu=$1
document=$2
grab=${3:-}
name=$(basename "$document")

source "$(dirname "${BASH_SOURCE[0]}")/document_window.sh" xdotool
report=$work/report
reported() { grep -qF -- "$1" "$report" 2>/dev/null; }

SAGASU_TEXT_WINDOW_REPORT=$report "$sagasu" "$document" &
pid=$!

# The first visible window whose name matches $1, into $found.
found=""
first_visible() { found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1); [[ -n $found ]]; }
if ! wait_for 30 first_visible "$name"; then
  echo "FAIL: no visible window named after $name" >&2
  exit 1
fi
window=$found
caption=$(xdotool getwindowname "$window")
echo "window $window: $caption"
[[ $caption == "$name - Sagasu" ]] || { echo "FAIL: caption '$caption'" >&2; exit 1; }

if ! wait_for 30 reported "shown $name - Sagasu"; then
  echo "FAIL: the window did not report what it shows" >&2
  exit 1
fi
grep -F "shown " "$report"
grep -qP '^shown [^\t]*(\t[^\t]*)*\t9:シート1(\t|$)' "$report" ||
  { echo "FAIL: line 9 is not shown as シート1" >&2; exit 1; }

# Keys as the user types them, to the focused window.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+End
if ! wait_for 30 reported "current 9:シート1"; then
  echo "FAIL: Ctrl+End did not make line 9 (シート1) current:" >&2
  cat "$report" >&2
  exit 1
fi
echo "Ctrl+End: $(grep -F current "$report" | tail -n 1)"

# Ctrl+F, a keyword typed into the find box, Enter: the find goes on from the current row and
# wraps to the top, to line 7.
xdotool key --clearmodifiers ctrl+f
xdotool type --delay 50 sheet
xdotool key --clearmodifiers Return
if ! wait_for 30 reported "current 7:sheet1"; then
  echo "FAIL: finding 'sheet' did not go to line 7 (sheet1):" >&2
  cat "$report" >&2
  exit 1
fi
echo "find: $(grep -F current "$report" | tail -n 1)"

if [[ -n $grab && -n ${SAGASU_SCREENSHOT_DIR:-} ]]; then
  mkdir -p "$SAGASU_SCREENSHOT_DIR"
  "$grab" "$window" "$SAGASU_SCREENSHOT_DIR/frmText-x11.png"
fi

# The menu opens when the X server has mapped it; a "c" that came before would only move the
# view's current row, so the two keys are given again until the window is gone.
status=0
running() { kill -0 "$pid" 2>/dev/null; }
for _ in 1 2 3 4 5; do
  running || break
  xdotool key --clearmodifiers alt+f
  sleep 0.5
  xdotool key --clearmodifiers c
  wait_for 5 bash -c "! kill -0 $pid 2>/dev/null" || true
done
if running; then
  echo "FAIL: the program did not end when its window was closed" >&2
  exit 1
fi
wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || { echo "FAIL: the program ended with status $status" >&2; exit 1; }
echo "closed; the program ended"

# A document that cannot be read: a message box titled SAGASU (its text, "予期しないエラー # 53",
# is checked by the window tests) and no text window; confirming it ends the program with
# status 1.
: >"$report"
SAGASU_TEXT_WINDOW_REPORT=$report "$sagasu" "$work/missing.jaw" &
pid=$!
if ! wait_for 30 first_visible '^SAGASU$'; then
  echo "FAIL: no message box for a missing document" >&2
  exit 1
fi
box=$found
if xdotool search --onlyvisible --name 'missing.jaw' >/dev/null 2>&1 || [[ -s $report ]]; then
  echo "FAIL: a text window was opened for a missing document" >&2
  exit 1
fi
for _ in 1 2 3 4 5; do
  running || break
  xdotool windowfocus --sync "$box"
  xdotool key --clearmodifiers Return
  wait_for 5 bash -c "! kill -0 $pid 2>/dev/null" || true
done
if running; then
  echo "FAIL: the program did not end after the message" >&2
  exit 1
fi
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 1 ]] || { echo "FAIL: status $status after the message, not 1" >&2; exit 1; }
echo "missing document: message box, no window, status 1"
