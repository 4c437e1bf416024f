#!/usr/bin/env bash
# Installing: "cmake --install" puts exactly the program, its manual page and
# the README under the prefix, and under DESTDIR; the installed program runs;
# the installed page renders without a warning, and lists under DIAGNOSTICS
# every line the program can write on standard error, and under OPTIONS every
# display option that reaches the toolkit.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(dirname "$1")"

# installed ROOT: the files under ROOT, one path a line, sorted.
installed() {
  (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}
files='bin/vexilo
share/doc/vexilo/README.md
share/man/man1/vexilo.1'

prefix="$E2E_TMP/prefix"
cmake --install "$build" --prefix "$prefix" >"$E2E_TMP/install.log" 2>&1
e2e_check "--prefix: status" "0" "$?"
e2e_check "--prefix: the files" "$files" "$(installed "$prefix")"
e2e_check "--prefix: their modes" "755 644 644" \
  "$(cd "$prefix" && stat -c %a bin/vexilo share/man/man1/vexilo.1 share/doc/vexilo/README.md | xargs)"

DESTDIR="$E2E_TMP/dest" cmake --install "$build" --prefix /usr >"$E2E_TMP/install.log" 2>&1
e2e_check "DESTDIR: status" "0" "$?"
e2e_check "DESTDIR: the files" "$(sed 's|^|usr/|' <<<"$files")" "$(installed "$E2E_TMP/dest")"

# The installed program: its usage line, then one file shown and read (a
# click on beta, which lies at (258, 150), reports it).
VEXILO="$prefix/bin/vexilo"
"$VEXILO" >"$E2E_TMP/out" 2>"$E2E_TMP/err"
e2e_check "installed, no argument: status" "0" "$?"
e2e_check "installed, no argument: usage line" "Usage: vexilo <files>" "$(cat "$E2E_TMP/err")"
e2e_known_messages "$E2E_TMP/err"
printf 'zero 0 0\nalpha 1 2\nbeta 2 6\ngamma 2.5 7\ndelta 4.5 12\n' >"$E2E_TMP/d.dat"
if e2e_start "$E2E_TMP/d.dat"; then
  e2e_check "installed: caption" "Vexilo - $E2E_TMP/d.dat" "$(xdotool getwindowname "$WID")"
  xdotool mousemove --window "$WID" 258 150 click 1
  e2e_barrier
  e2e_check "installed: the file was read" "Coordinates: (2, 6)  Element: beta" "$(e2e_output)"
  e2e_quit
  e2e_check "installed: exit status" "0" "$VEXILO_STATUS"
else
  e2e_check "installed: window shown" "yes" "no: $(cat "$E2E_TMP/err")"
fi

# The installed manual page: no warning from groff or man, and man finds it
# under the prefix.
page="$prefix/share/man/man1/vexilo.1"
e2e_check "groff -man -ww: no warning" "" "$(groff -man -ww -z "$page" 2>&1)"
e2e_check "man --warnings: no warning" "" "$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
e2e_check "man finds the page under the prefix" "$page" "$(man -M "$prefix/share/man" -w vexilo 2>&1)"

# section NAME: that section of the page as plain text (man drops the bold
# and underline when writing to a file), a line unbroken however long,
# without indentation.
LC_ALL=C MANWIDTH=400 man -l "$page" 2>/dev/null >"$E2E_TMP/page.txt"
section() {
  awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside' "$E2E_TMP/page.txt" \
    | sed -E 's/^[[:space:]]+//'
}

# Every row of the message table stands in DIAGNOSTICS, the braces dropped.
section DIAGNOSTICS >"$E2E_TMP/diagnostics.txt"
e2e_check "the message table has its rows" "yes" "$([ "$(e2e_message_rows | wc -l)" -ge 10 ] && echo yes)"
e2e_check "DIAGNOSTICS lists every row of the table" "" \
  "$(e2e_message_rows | sed -E 's/\{([a-z]+)\}/\1/g' | grep -vxF -f "$E2E_TMP/diagnostics.txt")"

# Every text that the source writes to standard error (in its std::cerr and
# err statements) is part of a row, so that a new message cannot miss its row.
perl -0777 -ne 'while (/\b(?:std::cerr|err)\s*<<((?:"(?:[^"\\]|\\.)*"|[^;"])*);/g) {
                  my $s = $1; print "$1\n" while $s =~ /"((?:[^"\\]|\\.)*)"/g }' \
  "$src"/src/*/*.cpp "$src"/src/*/*.h >"$E2E_TMP/texts.txt"
e2e_check "the source's texts for stderr were found" "yes" \
  "$(grep -qxF 'Usage: vexilo <files>' "$E2E_TMP/texts.txt" && echo yes)"
missing=""
while IFS= read -r text; do
  e2e_message_rows | grep -qF -- "$text" || missing+="$text"$'\n'
done <"$E2E_TMP/texts.txt"
e2e_check "the table has a row for every text the source writes to stderr" "" "$missing"

# Every display option that the toolkit is handed has its entry in OPTIONS.
section OPTIONS >"$E2E_TMP/options.txt"
for option in $(grep -oE '^ *\{"-[a-z]+"' "$src/src/app/arguments.cpp" | grep -oE -- '-[a-z]+'); do
  e2e_check "OPTIONS lists $option" "yes" "$(grep -qE -- "^$option( |\$)" "$E2E_TMP/options.txt" && echo yes)"
done
e2e_done
