#!/usr/bin/env bash
# Ctrl+S saves through Qt's own file dialog a PPM that is the window's
# picture; Ctrl+O's options dialog fixes the x axis at Apply; Ctrl+P's print
# dialog, cancelled, prints nothing.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
VEXILO="$(realpath "$VEXILO")"

# differing PPM_A PPM_B: how many pixels differ.
differing() {
  compare -metric AE "$1" "$2" null: 2>&1
}

# x from 0 to 10, so the line x = 0 stands on the y axis until x is fixed.
data="$E2E_TMP/line.dat"
printf 'a 0 -1\nb 5 0.5\nc 10 1\n' >"$data"
# The program's folder, where printing would put its file.
work="$E2E_TMP/work"
mkdir -p "$work"
cd "$work" || exit 1

e2e_start "$data" || exit 1

# Save: type a path into the dialog and press Return.
saved="$E2E_TMP/saved picture.ppm"
save_to "$saved" || exit 1
e2e_barrier
e2e_check "saved file is a raw PPM of the window's size" "P6 600 300 255" \
  "$(head -c 15 "$saved" 2>/dev/null | tr '\n' ' ' | sed 's/ $//')"
e2e_shot "$E2E_TMP/before.ppm"
e2e_check "saved picture is what the window shows" "0" "$(differing "$saved" "$E2E_TMP/before.ppm")"

# Options: check "X Axis Fixed", type -100 and 100, Apply. Focus starts on the
# tab bar; Tab goes through the check boxes and the four edits to the buttons,
# which Qt's button box lays out (and orders) here as OK, Cancel, Apply.
xdotool windowfocus --sync "$WID"
xdotool key --clearmodifiers ctrl+o
options="$(wait_window "Options")" || exit 1
xdotool windowfocus --sync "$options"
xdotool key Tab space Tab Tab
xdotool type --delay 15 -- "-100"
xdotool key Tab
xdotool type --delay 15 "100"
xdotool key Tab Tab Tab Tab Tab space
e2e_barrier
e2e_check "options dialog stays open after Apply" "1" \
  "$(xwininfo -id "$options" | grep -c IsViewable)"
# Out of the way of the screenshot (it stands over the plot).
xdotool windowfocus --sync "$options"
xdotool key Escape
wait_gone "$options"
e2e_barrier
e2e_shot "$E2E_TMP/after.ppm"
# x runs from -100 to 120 now: the line x = 0 moved from the y axis to the
# sixth of the twelve ticks, at column 40 + 5 * 545 / 11.
bg="$(e2e_pixel "$E2E_TMP/before.ppm" 200 100)"
e2e_check "background before" "255 255 255" "$bg"
e2e_check "no line x = 0 in the middle before" "$bg" "$(e2e_pixel "$E2E_TMP/before.ppm" 287 100)"
e2e_check "line x = 0 in the middle after Apply" "192 192 192" "$(e2e_pixel "$E2E_TMP/after.ppm" 287 100)"
e2e_check "the y axis keeps its place" "$(e2e_pixel "$E2E_TMP/before.ppm" 40 100)" \
  "$(e2e_pixel "$E2E_TMP/after.ppm" 40 100)"

# Print: the dialog comes up; Escape cancels it, and nothing is printed.
xdotool windowfocus --sync "$WID"
xdotool key --clearmodifiers ctrl+p
printer="$(wait_window "Print")" || exit 1
xdotool windowfocus --sync "$printer"
xdotool key Escape
wait_gone "$printer"
e2e_barrier
e2e_check "nothing printed" "" "$(ls -A "$work")"

e2e_quit
e2e_check "exit status" "0" "$VEXILO_STATUS"
e2e_check "no message" "" "$(cat "$E2E_TMP/err")"
e2e_done
