#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds Sagasu, then either starts it
# ("run", the default) or runs every test ("test").
#
#   scripts/setup.sh run    install, build, start the program
#   scripts/setup.sh test   install, build, run all tests (also under ASan + UBSan, and the
#                           threaded ones under TSan), fuzz every target for a short while,
#                           make the Debian package and check it (with lintian)
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-noto-cjk xdg-utils
  xvfb xdotool
  qt6-svg-dev
  dpkg-dev file desktop-file-utils appstream groff-base zsh fish x11-utils
  shared-mime-info libglib2.0-bin
  recollcmd xapian-omega xapian-tools jq
  libarchive-dev libarchive-tools zip p7zip-full xorriso jlha-utils gcab zstd bzip2 xz-utils
  clang libclang-rt-dev lintian
  ripgrep hyperfine python3 time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Not root and no sudo: as root, run this, then run $0 again:" >&2
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
    "${missing[@]}"
fi

jobs=$(nproc)

case "$mode" in
  run)
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs"
    if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
      echo "No display to show the window on; for the command line use" \
        "$root/build/release/src/cli/sagasu-cli --help" >&2
      exit 1
    fi
    exec "$root/build/release/src/forms/sagasu"
    ;;
  test)
    export QT_QPA_PLATFORM=offscreen
    cmake --preset dev
    cmake --build --preset dev -j "$jobs"
    ctest --preset dev -j "$jobs"
    cmake --preset asan
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs"
    # Every fuzz target for a short real run with clang's libFuzzer, under ASan + UBSan, all at
    # once; a crash or a sanitizer report in any of them fails the test.
    cmake --preset fuzz
    cmake --build --preset fuzz -j "$jobs"
    bash fuzz/run_short.sh build/fuzz 30
    cmake --preset tsan
    cmake --build --preset tsan -j "$jobs"
    # ThreadSanitizer's fixed memory layout can clash with a randomised one on newer kernels
    # ("unexpected memory mapping"); without address randomisation it always fits.
    no_aslr=()
    if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi
    "${no_aslr[@]}" ctest --preset tsan -j "$jobs"
    # The Debian package, from a release build, checked without installing it.
    cmake --preset release
    cmake --build --preset release -j "$jobs"
    rm -f build/release/sagasu_*.deb
    (cd build/release && cpack -G DEB)
    bash tests/install/check_deb.sh build/release/sagasu_*.deb build/release
    ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
