#!/usr/bin/env bash
# The viewer's window: caption from the first remaining argument, size, Qt's
# own options taken out of the file list, Ctrl+Q ending it with status 0, also
# when the shell left a standard descriptor closed.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
printf 'a 1 2\nb 3 -4\n' >"$E2E_TMP/good.dat"
window_size() { xwininfo -id "$WID" | awk '/Width:/{w=$2}/Height:/{h=$2}END{print w "x" h}'; }

# A missing path first still gives the caption.
e2e_start "$E2E_TMP/missing.dat" "$E2E_TMP/good.dat" || exit 1
e2e_check "caption names the missing first path" "Vexilo - $E2E_TMP/missing.dat" "$(xdotool getwindowname "$WID")"
e2e_check "size" "600x300" "$(window_size)"
e2e_quit
e2e_check "exit status after Ctrl+Q" "0" "$VEXILO_STATUS"
e2e_check "nothing on stderr" "" "$(cat "$E2E_TMP/err")"

# Qt's display option and its value are not data files. (A new run starts
# with an empty output, so the help-line count starts again.)
E2E_HELPS=0
e2e_start -display "$DISPLAY" "$E2E_TMP/good.dat" || exit 1
e2e_check "caption after Qt's option" "Vexilo - $E2E_TMP/good.dat" "$(xdotool getwindowname "$WID")"
e2e_check "size with Qt's option" "600x300" "$(window_size)"
e2e_quit
e2e_check "exit status with Qt's option" "0" "$VEXILO_STATUS"

# A standard descriptor that the shell left closed must not become the
# display's connection: a Ctrl+H written there breaks it (Ctrl+Q then goes
# unanswered), a reading's message there keeps the window from showing.
printf 'a 1 x\n' >"$E2E_TMP/bad.dat"
stop="vexilo: $E2E_TMP/bad.dat: record 1 has no number where x or y is due; the rest of the file is skipped"
for fd in 0 1 2; do
  if ! e2e_launch "$fd" "$E2E_TMP/good.dat" "$E2E_TMP/bad.dat"; then
    e2e_check "$fd>&-: window shown" "yes" "no"
    kill "$VEXILO_PID" 2>/dev/null
    continue
  fi
  e2e_check "$fd>&-: descriptor $fd on /dev/null" "/dev/null" "$(readlink "/proc/$VEXILO_PID/fd/$fd")"
  xdotool windowfocus --sync "$WID" 2>/dev/null
  xdotool key --clearmodifiers ctrl+h
  e2e_quit
  e2e_check "$fd>&-: exit status after Ctrl+H, Ctrl+Q" "0" "$VEXILO_STATUS"
  [ "$fd" = 1 ] || e2e_check "$fd>&-: Ctrl+H answered" "Help slot selected" "$(cat "$E2E_TMP/out")"
  [ "$fd" = 2 ] || e2e_check "$fd>&-: the reading's message" "$stop" "$(cat "$E2E_TMP/err")"
done
e2e_done
