# Shared helpers for the end-to-end tests: each test sources this file, starts
# its own X server, runs the real program and reads its standard output.
# Usage in a test:  source "$(dirname "$0")/lib.sh"; e2e_init "$1"
set -uo pipefail

E2E_FAILS=0
E2E_PIDS=()

e2e_cleanup() {
  local p
  for p in "${E2E_PIDS[@]:-}"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null
  done
  wait 2>/dev/null
  [ -n "${E2E_TMP:-}" ] && rm -rf "$E2E_TMP"
}

# e2e_init VEXILO_BINARY: makes a private temp folder and starts Xvfb.
e2e_init() {
  VEXILO="$1"
  E2E_TMP="$(mktemp -d)"
  trap e2e_cleanup EXIT
  export XDG_RUNTIME_DIR="$E2E_TMP/run" XDG_CONFIG_HOME="$E2E_TMP/config" HOME="$E2E_TMP/home"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$HOME"
  unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_SCALE_FACTOR \
        QT_STYLE_OVERRIDE DBUS_SESSION_BUS_ADDRESS
  export QT_QPA_PLATFORM=xcb
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
    3>"$E2E_TMP/display" 2>"$E2E_TMP/xvfb.log" &
  E2E_PIDS+=($!)
  local i
  for i in $(seq 100); do
    [ -s "$E2E_TMP/display" ] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$E2E_TMP/display")"
  for i in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "e2e: Xvfb did not start" >&2
  exit 1
}

# e2e_start ARGS...: starts the program; its output goes to $E2E_TMP/out and
# $E2E_TMP/err, its pid to VEXILO_PID. Waits for its main window (WID).
e2e_start() {
  e2e_launch "" "$@" || return 1
  # Let the first picture reach the screen.
  e2e_barrier
}

# e2e_launch FD ARGS...: as e2e_start, but with descriptor FD (0, 1 or 2; ""
# for none) closed, as a shell's "FD>&-" leaves it, and without the barrier
# (it reads standard output): returns once the main window is shown.
e2e_launch() {
  local closed="$1"
  shift
  : >"$E2E_TMP/out"
  : >"$E2E_TMP/err"
  E2E_HELPS=0
  if [ -n "$closed" ]; then
    "$VEXILO" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" {closed}>&- &
  else
    "$VEXILO" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
  fi
  VEXILO_PID=$!
  E2E_PIDS+=("$VEXILO_PID")
  WID=""
  local i
  for i in $(seq 200); do
    WID="$(xdotool search --onlyvisible --name '^Vexilo - ' 2>/dev/null | head -n1)"
    [ -n "$WID" ] && break
    if ! kill -0 "$VEXILO_PID" 2>/dev/null; then
      echo "e2e: vexilo ended before showing its window" >&2
      return 1
    fi
    sleep 0.05
  done
  [ -n "$WID" ] || { echo "e2e: no window" >&2; return 1; }
}

# e2e_barrier: Ctrl+H and wait for its line, so that everything sent before
# has been handled. Counts the help lines seen so far in E2E_HELPS.
E2E_HELPS=0
e2e_barrier() {
  xdotool windowfocus --sync "$WID" 2>/dev/null
  xdotool key --clearmodifiers ctrl+h
  E2E_HELPS=$((E2E_HELPS + 1))
  e2e_wait_count "Help slot selected" "$E2E_HELPS"
}

# e2e_wait_count TEXT N: waits (up to 10 s) until TEXT stands on N lines of stdout.
e2e_wait_count() {
  local i
  for i in $(seq 200); do
    [ "$(grep -cxF "$1" "$E2E_TMP/out")" -ge "$2" ] && return 0
    sleep 0.05
  done
  echo "e2e: timed out waiting for '$1' x$2" >&2
  return 1
}

# e2e_output: standard output without the barrier's help lines.
e2e_output() {
  grep -vxF "Help slot selected" "$E2E_TMP/out" || true
}

# e2e_quit: Ctrl+Q, then the exit status in VEXILO_STATUS (124 after 10 s).
e2e_quit() {
  xdotool windowfocus --sync "$WID" 2>/dev/null
  xdotool key --clearmodifiers ctrl+q
  e2e_wait_exit
}

e2e_wait_exit() {
  local i
  for i in $(seq 200); do
    if ! kill -0 "$VEXILO_PID" 2>/dev/null; then
      wait "$VEXILO_PID"
      VEXILO_STATUS=$?
      e2e_known_messages "$E2E_TMP/err"
      return 0
    fi
    sleep 0.05
  done
  kill "$VEXILO_PID" 2>/dev/null
  VEXILO_STATUS=124
}

# e2e_other_user ID: a runtime folder and a home for the numeric user ID in
# the test's folder, which ID may then enter; skips the test unless root runs
# it, as only root can set that up.
e2e_other_user() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skip: the ordinary user's files need root to set up"
    e2e_done
  fi
  chmod 755 "$E2E_TMP"
  mkdir -p -m 700 "$E2E_TMP/run-$1" "$E2E_TMP/home-$1"
  chown "$1:$1" "$E2E_TMP/run-$1" "$E2E_TMP/home-$1"
}

# The table of the lines the program writes on standard error, which its
# manual page lists under DIAGNOSTICS.
E2E_MESSAGES="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/stderr_messages.txt"

# e2e_message_rows: the table's rows, without its comments.
e2e_message_rows() {
  grep -v -e '^#' -e '^$' "$E2E_MESSAGES"
}

# e2e_message_patterns: each row as an extended regular expression for a
# whole line: {file} matches any text, any other braced word a number.
e2e_message_patterns() {
  e2e_message_rows | sed -E -e 's/[][\\.|$()*+?^{}]/\\&/g' \
    -e 's/\\\{file\\\}/.+/g' -e 's/\\\{[a-z]+\\\}/[0-9]+/g'
}

# e2e_known_messages FILE: a failed check for the lines of FILE (a run's
# standard error) that are no row of the table.
# E2E_TOOLKIT_LINES, when set, is an extended regular expression for whole
# lines of the toolkit's own that a test provokes (under a memory limit, say).
e2e_known_messages() {
  local unknown
  unknown="$(grep -vxE -f <(e2e_message_patterns) "$1")"
  [ -n "${E2E_TOOLKIT_LINES:-}" ] && unknown="$(printf '%s\n' "$unknown" | grep -vxE "$E2E_TOOLKIT_LINES")"
  [ -z "$unknown" ] || e2e_check "every line on stderr is a row of tests/stderr_messages.txt" "" "$unknown"
}

# e2e_shot FILE: a screenshot of the main window as PPM, taken until two agree.
e2e_shot() {
  local a="$E2E_TMP/shot_a.ppm" b="$E2E_TMP/shot_b.ppm" i
  import -window "$WID" -depth 8 "ppm:$a"
  for i in $(seq 20); do
    sleep 0.3
    import -window "$WID" -depth 8 "ppm:$b"
    if cmp -s "$a" "$b"; then
      mv "$b" "$1"
      return 0
    fi
    mv "$b" "$a"
  done
  mv "$a" "$1"
}

# e2e_pixel FILE X Y: "r g b" of a pixel in a PPM file.
e2e_pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:
}

# e2e_check NAME EXPECTED ACTUAL: one check; failures are counted.
e2e_check() {
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    echo "     expected: $(printf '%q' "$2")"
    echo "     actual:   $(printf '%q' "$3")"
    E2E_FAILS=$((E2E_FAILS + 1))
  fi
}

# e2e_done: ends the test with the plain summary line.
e2e_done() {
  if [ "$E2E_FAILS" -eq 0 ]; then
    exit 0
  fi
  echo "$E2E_FAILS check(s) failed"
  exit 1
}

# wait_window NAME: the id of the visible window called NAME (up to 10 s).
wait_window() {
  local i id
  for i in $(seq 200); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  echo "e2e: no window '$1'" >&2
  return 1
}

# wait_gone ID: waits (up to 10 s) until window ID is no longer shown.
wait_gone() {
  local i
  for i in $(seq 200); do
    xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable" || return 0
    sleep 0.05
  done
  echo "e2e: window $1 stays open" >&2
  return 1
}

# take_output: the report lines written since the last call, in NEW (set
# SEEN=0 when the program starts).
SEEN=0
take_output() {
  local all
  all="$(e2e_output)"
  NEW="$(printf '%s\n' "$all" | tail -n +"$((SEEN + 1))")"
  SEEN="$(printf '%s' "$all" | grep -c '' || true)"
}

# confirm_until_gone DIALOG TITLE: waits until DIALOG closes, answering Yes
# to a question the dialog asks in a window of the same TITLE.
confirm_until_gone() {
  local i q
  for i in $(seq 300); do
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
    q="$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | grep -vx "$1" | head -n1)"
    if [ -n "$q" ]; then
      xdotool windowfocus --sync "$q" 2>/dev/null
      xdotool key alt+y
    fi
    sleep 0.1
  done
  echo "e2e: dialog $1 stays open" >&2
  return 1
}

# save_to PATH: Ctrl+S, the path typed into the file dialog, Return.
save_to() {
  local dialog
  xdotool windowfocus --sync "$WID"
  xdotool key --clearmodifiers ctrl+s
  dialog="$(wait_window "Save As")" || return 1
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 10 "$1"
  xdotool key Return
  confirm_until_gone "$dialog" "Save As"
}

# print_default: Ctrl+P, Return: the job goes to vexilo.pdf in the current folder.
print_default() {
  local dialog
  xdotool windowfocus --sync "$WID"
  xdotool key --clearmodifiers ctrl+p
  dialog="$(wait_window "Print")" || return 1
  xdotool windowfocus --sync "$dialog"
  xdotool key Return
  confirm_until_gone "$dialog" "Print"
}
