#!/usr/bin/env bash
# The mouse and the keys on the real program: a click on a point reports it,
# a click on empty space reports nothing, a drag reports the points inside,
# the middle button reports the data coordinates, the right button opens the
# menu, Ctrl+H and Ctrl+Q act once; clicks also on axes of subnormal steps.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# x spans 0 .. 4.5 and y 0 .. 12, so the axes run 0 .. 5 (step 0.5) and
# 0 .. 13 (step 1). In the 600 x 300 window the plot area is 545 x 260 from
# (40, 270) up: x lies at int(40 + x * 109), y at ceil(270 - y * 20).
cat >"$E2E_TMP/points.dat" <<'EOF'
zero 0 0
alpha 1 2
beta 2 6
gamma 2.5 7
delta 4.5 12
EOF
px() { awk -v v="$1" 'BEGIN { print int(40 + v / 5 * 545) }'; }
py() { awk -v v="$1" 'BEGIN { p = 270 - v / 13 * 260; c = int(p); if (c < p) c++; print c }'; }

# popups: "x y w h" of each viewable override-redirect window: the pop-up
# menu (Qt may name it after the program, so the name is not looked at).
popups() {
  local id info
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x[0-9a-f]+$/ { print $1 }'); do
    info="$(xwininfo -id "$id")"
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    grep -q 'Override Redirect State: yes' <<<"$info" || continue
    awk '/Absolute upper-left X:/{x=$4}/Absolute upper-left Y:/{y=$4}
         /Width:/{w=$2}/Height:/{h=$2}END{print x, y, w, h}' <<<"$info"
  done
}

# wait_popups N: until N pop-ups are shown (up to 10 s).
wait_popups() {
  local i
  for i in $(seq 200); do
    [ "$(popups | grep -c '')" -eq "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

e2e_start "$E2E_TMP/points.dat" || exit 1
at() { xdotool mousemove --window "$WID" "$1" "$2"; }

# The mapping of the fixture as the program draws it.
e2e_check "pixel of beta" "258 150" "$(px 2) $(py 6)"

at "$(px 2)" "$(py 6)"
xdotool click 1
e2e_barrier
take_output
e2e_check "click on beta" "Coordinates: (2, 6)  Element: beta" "$NEW"

at 400 250
xdotool click 1
e2e_barrier
take_output
e2e_check "click on empty space" "" "$NEW"

# Around beta (258, 150) and gamma (312, 130), clear of alpha and delta.
at 240 120
xdotool mousedown 1
at 260 130
at 290 145
at 330 160
xdotool mouseup 1
e2e_barrier
take_output
e2e_check "drag around beta and gamma" \
  "$(printf 'Coordinates: (2, 6)  Element: beta\nCoordinates: (2.5, 7)  Element: gamma')" \
  "$NEW"

# x = 163 * 5 / 545 = 1.49541..., y = 49 * 13 / 260 = 2.45.
at 203 221
xdotool click 2
e2e_barrier
take_output
e2e_check "middle click" "Cursor on point ( 1.49541, 2.45 )" "$NEW"

# The right button opens the menu with "&Save" under the pointer, and
# Escape closes it without running anything.
e2e_check "no menu yet" "" "$(popups)"
at 300 100
xdotool click 3
wait_popups 1
read -r mx my mw mh <<<"$(popups)"
eval "$(xwininfo -id "$WID" | awk '/Absolute upper-left X:/{print "wx=" $4}/Absolute upper-left Y:/{print "wy=" $4}')"
gx=$((wx + 300)) gy=$((wy + 100))
e2e_check "menu under the pointer, with an item above it" "yes" \
  "$([ "$mx" -le "$gx" ] && [ "$gx" -lt $((mx + mw)) ] && [ $((my + 15)) -lt "$gy" ] \
     && [ "$gy" -lt $((my + mh / 2)) ] && echo yes || echo "no: menu $mx $my $mw $mh, pointer $gx $gy")"
xdotool key Escape
wait_popups 0
e2e_check "menu closed by Escape" "" "$(popups)"
e2e_barrier
take_output
e2e_check "a dismissed menu runs nothing" "" "$NEW"

# In the open menu the letter and the shown key both choose Help, once each.
for key in h ctrl+h; do
  at 300 100
  xdotool click 3
  wait_popups 1
  xdotool key --clearmodifiers "$key"
  E2E_HELPS=$((E2E_HELPS + 1))
  e2e_wait_count "Help slot selected" "$E2E_HELPS"
  wait_popups 0
  e2e_check "menu closed after $key" "" "$(popups)"
done
e2e_barrier
e2e_check "each Help choice wrote one line" "$E2E_HELPS" "$(grep -cxF 'Help slot selected' "$E2E_TMP/out")"

e2e_quit
e2e_check "exit status after Ctrl+Q" "0" "$VEXILO_STATUS"
e2e_check "nothing on stderr" "" "$(cat "$E2E_TMP/err")"

# Data within 5e-38 of itself still fills the plot: both axes run 0 .. 6e-38
# in steps of 5e-39 (subnormal floats), so b lies at
# (int(40 + 5 / 6 * 545), ceil(270 - 5 / 6 * 260)) = (494, 54).
cat >"$E2E_TMP/tiny.dat" <<'EOF'
a 0 0
b 5e-38 5e-38
EOF
e2e_start "$E2E_TMP/tiny.dat" || exit 1
SEEN=0
at 494 54
xdotool click 1
e2e_barrier
take_output
e2e_check "click on a tiny point" "Coordinates: (5e-38, 5e-38)  Element: b" "$NEW"

at 585 10
xdotool click 2
e2e_barrier
take_output
e2e_check "middle click on the tiny axes' upper ends" "Cursor on point ( 6e-38, 6e-38 )" "$NEW"

# x = 272 / 545 * 6e-38, y = 130 / 260 * 6e-38.
at 312 140
xdotool click 2
e2e_barrier
take_output
e2e_check "middle click inside the tiny axes" "Cursor on point ( 2.9945e-38, 3e-38 )" "$NEW"

e2e_quit
e2e_check "exit status after Ctrl+Q, tiny axes" "0" "$VEXILO_STATUS"
e2e_check "nothing on stderr, tiny axes" "" "$(cat "$E2E_TMP/err")"
e2e_done
