#!/usr/bin/env bash
# Checks a Debian package made by `cpack -G DEB` without installing it: its files (both programs
# in /usr/bin, the rest as in installed_files.txt, and its lintian overrides), its dependencies,
# its maintainer scripts, the hardening of its programs (full RELRO with BIND_NOW, a stack
# protector, no compiler notes left) and what lintian says of it: no error, no warning, and none
# of the hardening and stripping tags. With BUILD_DIR, the build that made the package, also that
# every compilation of that build had Debian's hardening flags.
#
#   tests/install/check_deb.sh sagasu_VERSION_ARCH.deb [BUILD_DIR]
set -euo pipefail

deb=$1
build=${2:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/expected_files.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

dpkg-deb --contents "$deb" >"$work/contents"
awk '$1 !~ /^d/ {print $6}' "$work/contents" | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/actual"
{
  expected_files /usr
  echo share/lintian/overrides/sagasu
} | LC_ALL=C sort >"$work/expected"
if ! diff -u "$work/expected" "$work/actual"; then
  fail "the package's files differ from tests/install/installed_files.txt (- expected, + packaged)"
fi
for program in sagasu sagasu-cli; do
  grep -q -E "^-rwxr-xr-x .* \./usr/bin/$program\$" "$work/contents" ||
    fail "/usr/bin/$program is not in the package as a program"
done

[[ $(dpkg-deb --field "$deb" Package) == sagasu ]] || fail "the package is not named sagasu"
depends=$(dpkg-deb --field "$deb" Depends)
for library in xdg-utils libarchive13 libqt6core6 libqt6gui6 libqt6widgets6 libc6 libstdc++6; do
  [[ ", $depends," == *", $library"[\ ,]* ]] || fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb --field "$deb" Recommends) == *fonts-noto-cjk* ]] ||
  fail "Recommends lacks fonts-noto-cjk"

dpkg-deb --control "$deb" "$work/control"
for script in postinst postrm; do
  [[ -x $work/control/$script ]] || {
    fail "no executable $script"
    continue
  }
  sh -n "$work/control/$script" || fail "$script does not parse"
  for tool in update-desktop-database gtk-update-icon-cache update-mime-database; do
    grep -q "$tool" "$work/control/$script" || fail "$script does not run $tool"
  done
done

# The programs as the package holds them.
dpkg-deb --extract "$deb" "$work/root"
for program in sagasu sagasu-cli; do
  file=$work/root/usr/bin/$program
  [[ -f $file ]] || continue
  readelf --wide --dynamic "$file" >"$work/dynamic"
  readelf --wide --program-headers "$file" >"$work/segments"
  readelf --wide --section-headers "$file" >"$work/sections"
  readelf --wide --dyn-syms "$file" >"$work/symbols"
  grep -q -w BIND_NOW "$work/dynamic" || fail "$program is not linked with -z now (no BIND_NOW)"
  grep -q -w GNU_RELRO "$work/segments" || fail "$program is not linked with -z relro"
  grep -q -E ' \.(comment|note) ' "$work/sections" &&
    fail "$program keeps a .comment or .note section"
  grep -q -w __stack_chk_fail "$work/symbols" || fail "$program has no stack protector"
done

# What lintian says: errors and warnings fail, and so do these tags of any level. The tag that
# fortification can hide from lintian is overridden in the package (packaging/lintian-overrides),
# so the flags themselves are checked below.
if command -v lintian >/dev/null; then
  before=$failures
  lintian_status=0
  lintian --info --display-info --fail-on error,warning "$deb" >"$work/lintian" 2>&1 ||
    lintian_status=$?
  if ((lintian_status != 0)) || grep -q -E '^[EW]: ' "$work/lintian"; then
    fail "lintian reports errors or warnings (exit status $lintian_status)"
  fi
  for tag in hardening-no-bindnow hardening-no-fortify-functions hardening-no-relro \
    hardening-no-pie binary-has-unneeded-section; do
    grep -q -E "^[EWIXP]: sagasu: $tag " "$work/lintian" && fail "lintian reports $tag"
  done
  if ((failures > before)); then grep -v '^N:' "$work/lintian" >&2; fi
else
  fail "lintian is missing (scripts/setup.sh installs it)"
fi

# Every compilation of the build that made the package had Debian's hardening flags (the last
# definition of _FORTIFY_SOURCE is 2, with optimisation).
if [[ -n $build ]]; then
  commands=$build/compile_commands.json
  if [[ ! -f $commands ]]; then
    fail "no $commands"
  else
    unhardened=$(jq -r '[.[] | select((.command // (.arguments | join(" ")))
      | (test("-fstack-protector-strong( |$)") and test("-O[1-3s]( |$)")
         and ([scan("-[DU]_FORTIFY_SOURCE(?:=[0-9])?")] | last) == "-D_FORTIFY_SOURCE=2")
      | not) | .file] | .[:3] | join(" ")' "$commands")
    [[ -z $unhardened ]] || fail "compiled without the hardening flags: $unhardened ..."
  fi
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checked: $(basename "$deb"), $(wc -l <"$work/actual") files"
