#!/usr/bin/env bash
# Ctrl+P then Return prints a wide window into vexilo.pdf, a whole PDF and
# nothing else in the folder; afterwards the mouse answers by the window's
# own layout again, not by the smaller one fitted to the page. A print into
# a link to /dev/full, confirmed in Qt's own dialog, fails in one line.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
VEXILO="$(realpath "$VEXILO")"

# x runs 0 .. 11 and y -1 .. 1.2. In a 1200 x 400 window the plot area is
# 1145 x 360 from (40, 370) up: its far corner (1185, 370) is (11, -1), and
# c = (10, 1) lies at (int(40 + 10 / 11 * 1145), ceil(370 - 2 / 2.2 * 360)).
data="$E2E_TMP/line.dat"
printf 'a 0 -1\nb 5 0.5\nc 10 1\n' >"$data"
work="$E2E_TMP/work"
mkdir -p "$work"
cd "$work" || exit 1

e2e_start "$data" || exit 1
xdotool windowsize --sync "$WID" 1200 400
e2e_barrier
e2e_check "window size" "1200x400" \
  "$(xwininfo -id "$WID" | awk '/Width:/{w=$2}/Height:/{h=$2}END{print w "x" h}')"

print_default || exit 1
e2e_barrier
e2e_check "printed into vexilo.pdf alone" "vexilo.pdf" "$(ls -A "$work")"
e2e_check "a whole one-page PDF" "1" \
  "$(pdfinfo "$work/vexilo.pdf" 2>/dev/null | awk '/^Pages:/{print $2}')"

xdotool mousemove --window "$WID" 1185 370 click 2
e2e_barrier
take_output
e2e_check "cursor report by the window's layout" "Cursor on point ( 11, -1 )" "$NEW"

xdotool mousemove --window "$WID" 1080 43 click 1
e2e_barrier
take_output
e2e_check "the first click on c picks it" "Coordinates: (10, 1)  Element: c" "$NEW"

e2e_check "no message" "" "$(cat "$E2E_TMP/err")"

# vexilo.pdf now names /dev/full: the dialog asks before it overwrites, and
# the job, which cannot be written, says so in our line and nothing else.
if [ -c /dev/full ] && [ -w /dev/full ]; then
  ln -sf /dev/full "$work/vexilo.pdf"
  xdotool windowfocus --sync "$WID"
  xdotool key --clearmodifiers ctrl+p
  printer="$(wait_window "Print")" || exit 1
  xdotool windowfocus --sync "$printer"
  xdotool key Return
  # The question is a second window called Print, over the dialog.
  question=""
  for i in $(seq 200); do
    question="$(xdotool search --onlyvisible --name '^Print$' 2>/dev/null | grep -vx "$printer" | head -n1)"
    [ -n "$question" ] && break
    sleep 0.05
  done
  e2e_check "asked before overwriting" "yes" "$([ -n "$question" ] && echo yes)"
  [ -n "$question" ] && { xdotool windowfocus --sync "$question"; xdotool key alt+y; }
  wait_gone "$printer"
  e2e_barrier
  e2e_check "one line for the failed job" \
    "PlotW::Print, could not write the print job to $work/vexilo.pdf" "$(cat "$E2E_TMP/err")"
  e2e_check "the link stays" "/dev/full" "$(readlink "$work/vexilo.pdf")"
  e2e_check "/dev/full stays a device" "yes" "$([ -c /dev/full ] && echo yes)"
fi

e2e_quit
e2e_check "exit status" "0" "$VEXILO_STATUS"
e2e_done
