#!/usr/bin/env bash
# Checks a built Debian package of vexilo: "dpkg-deb --info" shows the
# libraries that dpkg-shlibdeps found and the X11 platform plugin that no
# scan can find; "dpkg-deb --contents" shows exactly the program, its manual
# page and the README (no test, benchmark, fuzzer or test plugin); and the
# packaged program, unpacked into a temporary folder, prints its usage line.
# Usage: tests/check_package.sh build/vexilo_VERSION_ARCH.deb
set -uo pipefail
deb="${1:?the .deb to check}"
fails=0
check() {
  if [ "$2" == "$3" ]; then
    echo "ok   package: $1"
  else
    echo "FAIL package: $1"
    echo "     expected: $(printf '%q' "$2")"
    echo "     actual:   $(printf '%q' "$3")"
    fails=$((fails + 1))
  fi
}

info="$(dpkg-deb --info "$deb")" || { echo "FAIL package: dpkg-deb cannot read $deb"; exit 1; }
check "name" "vexilo" "$(dpkg-deb --field "$deb" Package)"
# Depends, one package a line without its version.
depends="$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed -E 's/^ +//; s/ .*//' | LC_ALL=C sort)"
for p in qt6-qpa-plugins libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libc6 libstdc++6; do
  check "depends on $p" "$p" "$(grep -xF "$p" <<<"$depends")"
done
# A version that only the scan of the program's libraries can know.
check "library versions computed" "yes" \
  "$(grep -qE 'Depends:.*libqt6core6 \(>= [0-9.]+\)' <<<"$info" && echo yes)"

files="$(dpkg-deb --contents "$deb" | awk '{ print $NF }' | grep -v '/$' | LC_ALL=C sort)"
check "files" "./usr/bin/vexilo
./usr/share/doc/vexilo/README.md
./usr/share/man/man1/vexilo.1" "$files"
check "no test, benchmark or fuzzer" "" "$(grep -E 'tst_|bench|fuzz|marker|e2e' <<<"$files")"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
check "the packaged program's usage line" "Usage: vexilo <files>" "$("$tmp/usr/bin/vexilo" 2>&1)"
check "the packaged program is stripped" "no" \
  "$(file "$tmp/usr/bin/vexilo" | grep -q 'not stripped' && echo yes || echo no)"
check "the packaged manual page renders without a warning" "" \
  "$(groff -man -ww -z "$tmp/usr/share/man/man1/vexilo.1" 2>&1)"

[ "$fails" -eq 0 ] || { echo "package: $fails check(s) failed"; exit 1; }
