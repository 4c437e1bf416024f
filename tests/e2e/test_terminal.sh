#!/usr/bin/env bash
# What a real terminal receives from the toolkit's start-up message, which
# names the display: one escaped line, also when "vexilo *" takes a file as
# the display's name and that name drives a terminal, or when the name holds
# a line end. xterm's title stays, and its log holds no escape or bell byte.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# in_xterm NAME COMMAND: runs COMMAND with sh in an xterm titled NAME, whose
# log is $E2E_TMP/NAME.log; once COMMAND has ended, TITLE holds the xterm's
# title, and the xterm is closed.
in_xterm() {
  local name="$1" xid="" pid i
  rm -f "$E2E_TMP/go" "$E2E_TMP/done"
  xterm -T "$name" -fa 'Nimbus Mono PS' -fs 10 -l -lf "$E2E_TMP/$name.log" -e sh -c \
    "while [ ! -e '$E2E_TMP/go' ]; do sleep 0.05; done; $2; touch '$E2E_TMP/done'; sleep 60" \
    2>/dev/null &
  pid=$!
  E2E_PIDS+=("$pid")
  xid="$(wait_window "$name")"
  touch "$E2E_TMP/go"
  for i in $(seq 200); do
    [ -e "$E2E_TMP/done" ] && break
    sleep 0.05
  done
  TITLE="$(xdotool getwindowname "$xid" 2>/dev/null)"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# log_lines NAME: the xterm's log as lines, without the terminal's CR.
log_lines() {
  tr -d '\r' <"$E2E_TMP/$1.log"
}

# control_bytes NAME: how many escape and bell bytes the log holds.
control_bytes() {
  tr -cd '\033\007' <"$E2E_TMP/$1.log" | wc -c
}

# A folder where "vexilo *" reads "-display <a name that drives the terminal>".
mkdir "$E2E_TMP/glob"
: >"$E2E_TMP/glob/-display"
: >"$E2E_TMP/glob/"$'0\e]2;PWNED\a\e[41m\e[?5h'
export VEXILO
in_xterm glob "cd '$E2E_TMP/glob' && \"\$VEXILO\" *; echo \$? >'$E2E_TMP/status'"
e2e_check "glob: exit status" "1" "$(cat "$E2E_TMP/status")"
e2e_check "glob: the xterm's title stays" "glob" "$TITLE"
e2e_check "glob: no escape or bell byte reached the xterm" "0" "$(control_bytes glob)"
e2e_check "glob: the message" 'qt.qpa.xcb: could not connect to display 0\x1b]2;PWNED\x07\x1b[41m\x1b[?5h' \
  "$(log_lines glob | head -n1)"

# A line end in the display's name, from the environment and from -display.
export NL_DISPLAY=$':0\nnext'
in_xterm newline "DISPLAY=\"\$NL_DISPLAY\" \"\$VEXILO\" d.dat; \"\$VEXILO\" -display \"\$NL_DISPLAY\" d.dat"
e2e_check "newline: one line each" \
  'qt.qpa.xcb: could not connect to display :0\x0anext|qt.qpa.xcb: could not connect to display :0\x0anext' \
  "$(log_lines newline | grep '^qt\.qpa\.xcb' | paste -sd '|')"
e2e_check "newline: no line begins with the rest of the name" "0" \
  "$(log_lines newline | grep -c '^next')"
e2e_check "newline: no escape or bell byte reached the xterm" "0" "$(control_bytes newline)"
e2e_done
