#!/usr/bin/env bash
# Hostile data files in the real viewer: each one after a good file. Every run
# must show its window with the good series drawn, answer Ctrl+H, say on
# standard error where reading stopped (or nothing), and quit with status 0,
# without unbounded memory. Then labels and file names with C1 controls.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
src="$(cd "$(dirname "$0")/../.." && pwd)"
fx="$src/tests/fixtures/hostile"
good="$src/examples/growth.dat"

# Generated here rather than kept in the repository.
{ printf 'a 1 2\n'; printf 'L%.0s' $(seq 4095); printf ' 3 4\n'
  printf 'M%.0s' $(seq 4096); printf ' 5 6\n'; } >"$E2E_TMP/long_label.dat"
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "p %d %d ", i, i % 7; print "" }' \
  >"$E2E_TMP/million.dat"
printf 'a 1 2\n' >"$E2E_TMP/unreadable.dat"
chmod 000 "$E2E_TMP/unreadable.dat"

# A runaway reader hits this address-space bound (in KiB) instead of the machine.
ulimit -v 4000000

skipped="has no number where x or y is due; the rest of the file is skipped"
beyond="has a number beyond the float range; the rest of the file is skipped"
long="has a label longer than 4095 characters; the rest of the file is skipped"
# name | path | the line on standard error ("" none, "*" any)
cases=(
  "word for x|$fx/not_number_x.dat|record 2 $skipped"
  "sign alone for y|$fx/not_number_y.dat|record 3 $skipped"
  "nan|$fx/nan.dat|record 2 $skipped"
  "inf|$fx/inf.dat|record 2 $skipped"
  "1e39|$fx/over_pos.dat|record 2 $beyond"
  "-1e39|$fx/over_neg.dat|record 2 $beyond"
  "NUL bytes|$fx/nul.dat|record 4 $skipped"
  "random bytes|$fx/random.bin|*"
  "CRLF|$fx/crlf.dat|"
  "whitespace only|$fx/whitespace.dat|"
  "directory|$fx|"
  "unreadable|$E2E_TMP/unreadable.dat|"
  "/dev/zero|/dev/zero|record 1 $long"
  "all equal 3e8|$fx/equal_huge.dat|"
  "1e38 and -1e38|$fx/mixed_huge.dat|"
  "denormals|$fx/denormal.dat|"
  "label of 4096|$E2E_TMP/long_label.dat|record 3 $long"
  "million on one line|$E2E_TMP/million.dat|"
)

for c in "${cases[@]}"; do
  IFS='|' read -r name path message <<<"$c"
  if [ "$name" = unreadable ] && [ "$(id -u)" -eq 0 ]; then
    echo "skip $name: root reads any file"
    continue
  fi
  E2E_HELPS=0
  if ! e2e_start "$good" "$path"; then
    e2e_check "$name: window shown and Ctrl+H answered" "yes" "no"
    kill "$VEXILO_PID" 2>/dev/null
    continue
  fi
  e2e_shot "$E2E_TMP/shot.ppm"
  e2e_check "$name: good series drawn" "1" \
    "$(convert "$E2E_TMP/shot.ppm" -format %c histogram:info:- | grep -c '(214,100,199)')"
  peak_kb="$(awk '/^VmHWM:/ { print $2 }' "/proc/$VEXILO_PID/status")"
  e2e_check "$name: peak memory under 1 GiB" "yes" "$([ "${peak_kb:-0}" -lt 1048576 ] && echo yes || echo "no (${peak_kb} KiB)")"
  errors="$(grep '^vexilo: ' "$E2E_TMP/err")"
  case "$message" in
    "") e2e_check "$name: nothing on stderr" "" "$errors" ;;
    "*") e2e_check "$name: at most one message" "yes" "$([ "$(grep -c . <<<"$errors")" -le 1 ] && echo yes)" ;;
    *) e2e_check "$name: message" "vexilo: $path: $message" "$errors" ;;
  esac
  e2e_quit
  e2e_check "$name: exit status" "0" "$VEXILO_STATUS"
done

# C1 controls reach the terminal neither from a label (U+009B, CSI, in UTF-8)
# nor from a file name (a raw 0x9b): both come out as escapes. beta (2, 6)
# lies at (258, 150).
odd="$E2E_TMP/odd"$'\x9b'"2J.dat"
printf 'zero 0 0\nalpha 1 2\nbe\xc2\x9b2Jta 2 6\ngamma 2.5 7\ndelta 4.5 12\ne 1 x\n' >"$odd"
E2E_HELPS=0
if e2e_start "$odd"; then
  xdotool mousemove --window "$WID" 258 150 click 1
  e2e_barrier
  e2e_check "C1 in a label" 'Coordinates: (2, 6)  Element: be\xc2\x9b2Jta' "$(e2e_output)"
  e2e_check "C1 in a file name" \
    "vexilo: $E2E_TMP/odd\\x9b2J.dat: record 6 $skipped" "$(cat "$E2E_TMP/err")"
  e2e_quit
else
  e2e_check "C1: window shown" "yes" "no"
fi

# Nor code points that are not printable: the bidirectional marks, which
# reorder the line in a bidirectional terminal ("price<RLM>12<RLM>34" shows
# as "price3412"), the line and paragraph separators, zero-width and other
# format characters (U+200B, the BOM, a tag character, U+FFF9), private use
# (U+E000) and a noncharacter (U+FFFF), in a label and in a file name.
label='price\xe2\x80\x8f12\xe2\x80\x8f34\xe2\x80\xa8ad\xe2\x80\x8bmin\xef\xbb\xbf'
label+='\xf3\xa0\x80\x81\xef\xbf\xb9\xee\x80\x80\xef\xbf\xbf\xd8\x9c'
hidden="$E2E_TMP/bidi"$'\xe2\x80\x8e\xe2\x80\xa9'".dat"
printf "zero 0 0\nalpha 1 2\n$label 2 6\ngamma 2.5 7\ndelta 4.5 12\ne 1 x\n" >"$hidden"
E2E_HELPS=0
if e2e_start "$hidden"; then
  xdotool mousemove --window "$WID" 258 150 click 1
  e2e_barrier
  e2e_check "hidden code points in a label" "Coordinates: (2, 6)  Element: $label" "$(e2e_output)"
  e2e_check "hidden code points in a file name" \
    "vexilo: $E2E_TMP/bidi\\xe2\\x80\\x8e\\xe2\\x80\\xa9.dat: record 6 $skipped" "$(cat "$E2E_TMP/err")"
  e2e_quit
else
  e2e_check "hidden code points: window shown" "yes" "no"
fi
e2e_done
