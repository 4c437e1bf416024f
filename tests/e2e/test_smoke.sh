#!/usr/bin/env bash
# The viewer starts on the examples, answers Ctrl+H and quits on Ctrl+Q.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
src="$(cd "$(dirname "$0")/../.." && pwd)"

e2e_start "$src/examples/sine.dat" "$src/examples/growth.dat" || exit 1
e2e_check "caption" "Vexilo - $src/examples/sine.dat" "$(xdotool getwindowname "$WID")"
e2e_check "size" "600x300" "$(xwininfo -id "$WID" | awk '/Width:/{w=$2}/Height:/{h=$2}END{print w "x" h}')"
e2e_quit
e2e_check "exit status after Ctrl+Q" "0" "$VEXILO_STATUS"
e2e_done
