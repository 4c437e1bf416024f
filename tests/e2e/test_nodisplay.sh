#!/usr/bin/env bash
# Without a reachable display the viewer says so and ends with status 1 (no
# abort, no core dump); the usage line needs no display; and the toolkit's
# -display option still picks the display when DISPLAY is not set.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
src="$(cd "$(dirname "$0")/../.." && pwd)"
good="$src/examples/growth.dat"

# A display number that nothing serves, neither as a socket file nor abstract.
dead=""
for n in $(seq 4700 4799); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && ! xdpyinfo -display ":$n" >/dev/null 2>&1; then
    dead=":$n"
    break
  fi
done

# run NAME DISPLAY ARGS...: the viewer with DISPLAY set to the value given
# (unset when it is "-"), bounded in time; fills status, out and err.
run() {
  local name="$1" display="$2"
  shift 2
  if [ "$display" = - ]; then
    timeout 20 env -u DISPLAY "$VEXILO" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err"
  else
    timeout 20 env DISPLAY="$display" "$VEXILO" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err"
  fi
  status=$?
}

for d in - "$dead"; do
  name="DISPLAY=${d/#-/unset}"
  run "$name" "$d" "$good"
  e2e_check "$name: status 1, no abort" "1" "$status"
  e2e_check "$name: the toolkit's message" "yes" \
    "$(grep -q 'could not connect to display' "$E2E_TMP/err" && echo yes)"
  e2e_check "$name: nothing on stdout" "" "$(cat "$E2E_TMP/out")"
done

run "usage" -
e2e_check "usage without display: status" "0" "$status"
e2e_check "usage without display: line" "Usage: vexilo <files>" "$(cat "$E2E_TMP/err")"

# -display with DISPLAY unset: the window opens there and answers the keys.
printf '#!/bin/sh\nunset DISPLAY\nexec "%s" "$@"\n' "$VEXILO" >"$E2E_TMP/nodisplay-vexilo"
chmod +x "$E2E_TMP/nodisplay-vexilo"
VEXILO="$E2E_TMP/nodisplay-vexilo"
if e2e_start -display "$DISPLAY" "$good"; then
  e2e_check "-display: caption" "Vexilo - $good" "$(xdotool getwindowname "$WID")"
  e2e_quit
  e2e_check "-display: exit status" "0" "$VEXILO_STATUS"
else
  e2e_check "-display: window shown" "yes" "no"
fi
e2e_done
