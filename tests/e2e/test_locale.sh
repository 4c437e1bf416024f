#!/usr/bin/env bash
# Under a comma locale the viewer still reads and writes numbers with '.':
# "a 1.5 2.5" is the point (1.5, 2.5), and the point and cursor reports
# print '.' as well.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "FAIL de_DE.UTF-8 is not installed (scripts/setup.sh makes it)"
  exit 1
fi
export LC_ALL=de_DE.UTF-8

printf 'a 1.5 2.5\nb 3.5 4.5\n' >"$E2E_TMP/points.dat"
e2e_start "$E2E_TMP/points.dat" || exit 1

# The axes run 1.4 .. 3.6 and 2.4 .. 4.6 in steps of 0.2, so the point a lies
# near x = 40 + 0.1 / 2.2 * 545 and y = 270 - 0.1 / 2.2 * 260 in the window.
xdotool mousemove --window "$WID" 64 258 click 1
xdotool mousemove --window "$WID" 313 140 click 2
e2e_barrier
e2e_check "point report" "Coordinates: (1.5, 2.5)  Element: a" "$(e2e_output | grep '^Coordinates')"
cursor="$(e2e_output | grep '^Cursor on point')"
e2e_check "cursor report uses '.'" "yes" \
  "$(grep -qE '^Cursor on point \( [0-9]+\.[0-9]+, [0-9]+\.[0-9]+ \)$' <<<"$cursor" && echo yes || echo "no: $cursor")"
e2e_quit
e2e_check "exit status" "0" "$VEXILO_STATUS"
e2e_done
