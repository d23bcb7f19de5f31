# Shared steps of the X11 tests that start the program on documents themselves (sourced with the
# tools the test needs besides bash: `source document_window.sh xdotool zip`). Exits with 77
# (skip) when one of them is missing; sets "$work", a directory removed at the end together
# with the program started as "$pid"; defines fail and wait_for.
set -euo pipefail

for tool in "$@"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$(basename "$0"): $tool is not installed" >&2
    exit 77
  fi
done

work=$(mktemp -d)
pid=""
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

wait_for() {  # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.1
  done
}
