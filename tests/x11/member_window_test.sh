#!/usr/bin/env bash
# On a real X server (run it under with_xvfb.sh): `sagasu 'ARCHIVE{MEMBER}'` shows the member's
# text window, named by the archive's file name and the member ("docs.zip{報告/文書.jaw}"), whose
# rows hold line 9 "シート1" of the document; the same with the notation relative to the working
# directory. Closing the window ends the program, and nothing of the member was written to disk.
#
#   tests/x11/member_window_test.sh SAGASU DOCUMENT
#
# Exit status 77 (skip) when xdotool or zip is missing.
set -euo pipefail

sagasu=$1
document=$2

source "$(dirname "${BASH_SOURCE[0]}")/document_window.sh" xdotool zip

mkdir -p "$work/tree/報告" "$work/run"
chmod 700 "$work/run"
cp "$document" "$work/tree/報告/文書.jaw"
(cd "$work/tree" && zip -q -r ../docs.zip 報告)

found=""
first_visible() { found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1); [[ -n $found ]]; }
running() { kill -0 "$pid" 2>/dev/null; }

# Once with the archive's absolute path, once relative to the working directory.
for notation in "$work/docs.zip{報告/文書.jaw}" "docs.zip{報告/文書.jaw}"; do
  report=$work/report
  : >"$report"
  (cd "$work" && XDG_RUNTIME_DIR=$work/run SAGASU_TEXT_WINDOW_REPORT=$report \
      exec "$sagasu" "$notation") &
  pid=$!
  caption="docs.zip{報告/文書.jaw} - Sagasu"
  if ! wait_for 30 first_visible '^docs\.zip'; then
    echo "FAIL: no visible window for $notation" >&2
    exit 1
  fi
  window=$found
  got=$(xdotool getwindowname "$window")
  [[ $got == "$caption" ]] || { echo "FAIL: caption '$got', not '$caption'" >&2; exit 1; }
  if ! wait_for 30 grep -qF "shown $caption" "$report"; then
    echo "FAIL: the window did not report what it shows" >&2
    exit 1
  fi
  grep -qP '^shown [^\t]*(\t[^\t]*)*\t9:シート1(\t|$)' "$report" ||
    { echo "FAIL: line 9 of the member is not shown as シート1:" >&2; cat "$report" >&2; exit 1; }
  echo "$notation: $got, line 9 シート1"

  # ﾌｧｲﾙ(&F) -> 閉じる(&C) from the keyboard, given again until the window is gone (a "c" before
  # the menu is mapped only moves the current row).
  xdotool windowfocus --sync "$window"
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
  status=0
  wait "$pid" || status=$?
  pid=""
  [[ $status -eq 0 ]] || { echo "FAIL: the program ended with status $status" >&2; exit 1; }
  # Reading a member writes nothing: the runtime folder is as empty as before.
  if [[ -n $(ls -A "$work/run") ]]; then
    echo "FAIL: something was left in the runtime folder:" >&2
    ls -lA "$work/run" >&2
    exit 1
  fi
done
echo "closed; the program ended; nothing left on disk"
