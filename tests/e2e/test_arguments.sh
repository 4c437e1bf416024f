#!/usr/bin/env bash
# The command line: after "--" every argument is a data file, also one named
# like a toolkit option; before it the display options still reach the
# toolkit, -visual not; and no argument, wherever it stands, makes the viewer
# load a toolkit plugin from a folder that it names.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
plugin="${VEXILO_MARKER_PLUGIN:?the path of the marker plugin}"
export VEXILO_PLUGIN_MARKER="$E2E_TMP/marker"

# The points and pixels of the mouse test: beta (2, 6) lies at (258, 150).
points='zero 0 0
alpha 1 2
beta 2 6
gamma 2.5 7
delta 4.5 12'

# shows_points NAME CAPTION ARGS...: the program started with ARGS shows its
# window with CAPTION, has read the points (a click on beta reports it), says
# nothing on stderr and quits with 0.
shows_points() {
  local name="$1" caption="$2"
  shift 2
  if e2e_start "$@"; then
    e2e_check "$name: caption" "$caption" "$(xdotool getwindowname "$WID")"
    xdotool mousemove --window "$WID" 258 150 click 1
    e2e_barrier
    e2e_check "$name: the points were read" "Coordinates: (2, 6)  Element: beta" "$(e2e_output)"
    e2e_quit
    e2e_check "$name: exit status" "0" "$VEXILO_STATUS"
    e2e_check "$name: nothing on stderr" "" "$(cat "$E2E_TMP/err")"
  else
    e2e_check "$name: window shown" "yes" "no: $(cat "$E2E_TMP/err")"
  fi
}

# A display number that nothing serves, for DISPLAY to point at.
dead=""
for n in $(seq 4800 4899); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && ! xdpyinfo -display ":$n" >/dev/null 2>&1; then
    dead=":$n"
    break
  fi
done
real="$DISPLAY"

# In a folder whose only file is named "-display": "-display :N -- *" with
# DISPLAY pointing at a dead display. The window must open on :N and show
# the file, read, in its caption.
mkdir "$E2E_TMP/dashes"
printf '%s\n' "$points" >"$E2E_TMP/dashes/-display"
printf '#!/bin/sh\nDISPLAY=%s exec "%s" "$@"\n' "$dead" "$VEXILO" >"$E2E_TMP/elsewhere-vexilo"
chmod +x "$E2E_TMP/elsewhere-vexilo"
VEXILO="$E2E_TMP/elsewhere-vexilo"
cd "$E2E_TMP/dashes" || exit 1
shows_points "-display before --" "Vexilo - -display" -display "$real" -- *
cd "$E2E_TMP" || exit 1
VEXILO="$1"

# -visual and the word after it are files (the toolkit crashes on a visual id
# that the display lacks); missing ones, skipped without a word.
printf '%s\n' "$points" >"$E2E_TMP/d.dat"
E2E_HELPS=0
shows_points "-visual 999999" "Vexilo - -visual" -visual 999999 "$E2E_TMP/d.dat"

# A folder laid out to make the toolkit load a plugin from it: "vexilo *"
# there expands to -platform -platformA -platformpluginpath -platformpluginpatx.
trap_dir="$E2E_TMP/trap"
mkdir -p "$trap_dir/-platformpluginpatx"
cp "$plugin" "$trap_dir/-platformpluginpatx/"
: >"$trap_dir/-platform"
: >"$trap_dir/-platformA"
: >"$trap_dir/-platformpluginpath"

# The fixture works: asked through the environment, the toolkit loads it.
rm -f "$VEXILO_PLUGIN_MARKER"
QT_QPA_PLATFORM=-platformA QT_QPA_PLATFORM_PLUGIN_PATH="$trap_dir/-platformpluginpatx" \
  timeout 20 "$VEXILO" "$E2E_TMP/none.dat" >/dev/null 2>&1
e2e_check "the fixture plugin loads when the environment asks for it" "loaded" \
  "$(cat "$VEXILO_PLUGIN_MARKER" 2>/dev/null)"

cd "$trap_dir" || exit 1
LC_COLLATE=C
e2e_check "the folder's glob" "-platform -platformA -platformpluginpath -platformpluginpatx" "$(echo *)"
for form in "*" "-- *"; do
  rm -f "$VEXILO_PLUGIN_MARKER"
  E2E_HELPS=0
  if [ "$form" = "*" ]; then started() { e2e_start *; }; else started() { e2e_start -- *; }; fi
  if started; then
    e2e_check "vexilo $form: caption" "Vexilo - -platform" "$(xdotool getwindowname "$WID")"
    e2e_quit
    e2e_check "vexilo $form: exit status" "0" "$VEXILO_STATUS"
  else
    e2e_check "vexilo $form: window shown" "yes" "no: $(cat "$E2E_TMP/err")"
  fi
  e2e_check "vexilo $form: the plugin was not loaded" "" "$(cat "$VEXILO_PLUGIN_MARKER" 2>/dev/null)"
done
cd "$E2E_TMP" || exit 1
e2e_done
