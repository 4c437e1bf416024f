#!/usr/bin/env bash
# Reports on a standard output that cannot always take them: a non-blocking
# pipe with a slow reader gets every report line of a drag over thousands of
# points, whole and in order; a reader that goes away still ends the program
# by SIGPIPE; on a full disk the reports are lost while it is full, and the
# next one after space is freed arrives.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
reader="${VEXILO_SLOW_READER:?the path of slowreader}"
real="$VEXILO"

# 20000 points on a grid of 200 x 100, all inside a drag over the window.
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "p%d %d %d\n", i, i % 200, int(i / 200) }' \
  >"$E2E_TMP/grid.dat"
printf '#!/bin/sh\nexec "%s" 1000 "%s" "$@"\n' "$reader" "$real" >"$E2E_TMP/slow-vexilo"
chmod +x "$E2E_TMP/slow-vexilo"
VEXILO="$E2E_TMP/slow-vexilo"
if e2e_start "$E2E_TMP/grid.dat"; then
  xdotool mousemove --window "$WID" 2 2 mousedown 1 mousemove --window "$WID" 300 150 \
    mousemove --window "$WID" 598 298 mouseup 1
  e2e_barrier
  reports="$(grep -c '^Coordinates: ' "$E2E_TMP/out")"
  e2e_check "non-blocking pipe: every report arrived" "20000" "$reports"
  e2e_check "non-blocking pipe: every report whole" "20000" \
    "$(grep -cE '^Coordinates: \([0-9]+, [0-9]+\)  Element: p[0-9]+$' "$E2E_TMP/out")"
  e2e_check "non-blocking pipe: all 20000 points" "20000" \
    "$(grep -o 'Element: p[0-9]*$' "$E2E_TMP/out" | sort -u | wc -l)"
  e2e_check "non-blocking pipe: in the file's order" "yes" \
    "$(grep -o 'Element: p[0-9]*$' "$E2E_TMP/out" | cut -c11- | sort -n -c && echo yes)"
  e2e_check "non-blocking pipe: the help line after them" "Help slot selected" \
    "$(tail -n1 "$E2E_TMP/out")"
  e2e_quit
  e2e_check "non-blocking pipe: exit status" "0" "$VEXILO_STATUS"
else
  e2e_check "non-blocking pipe: window shown" "yes" "no"
fi
VEXILO="$real"

# A reader that goes away: the next report ends the program by SIGPIPE, as
# before. The reader takes the first report line and leaves. beta (2, 6)
# lies at (258, 150), alpha (1, 2) at (149, 230).
printf 'zero 0 0\nalpha 1 2\nbeta 2 6\ngamma 2.5 7\ndelta 4.5 12\n' >"$E2E_TMP/points.dat"
mkfifo "$E2E_TMP/fifo"
head -n1 "$E2E_TMP/fifo" >"$E2E_TMP/first" &
head_pid=$!
"$real" "$E2E_TMP/points.dat" >"$E2E_TMP/fifo" 2>"$E2E_TMP/err" &
VEXILO_PID=$!
E2E_PIDS+=("$VEXILO_PID")
if WID="$(wait_window "Vexilo - $E2E_TMP/points.dat")"; then
  xdotool mousemove --window "$WID" 258 150 click 1
  wait "$head_pid"
  e2e_check "reader gone: the line it read" "Coordinates: (2, 6)  Element: beta" "$(cat "$E2E_TMP/first")"
  xdotool mousemove --window "$WID" 149 230 click 1
  e2e_wait_exit
  e2e_check "reader gone: ended by SIGPIPE" "141" "$VEXILO_STATUS"
else
  e2e_check "reader gone: window shown" "yes" "no"
fi

# A full disk: standard output is a file on a small tmpfs that another file
# has filled.
disk="$E2E_TMP/disk"
mkdir "$disk"
if mount -t tmpfs -o size=64k,mode=755 tmpfs "$disk" 2>/dev/null; then
  trap 'umount "$disk" 2>/dev/null; e2e_cleanup' EXIT
  head -c 1M /dev/zero >"$disk/filler" 2>/dev/null
  rm -f "$E2E_TMP/out"
  ln -s "$disk/out" "$E2E_TMP/out"
  if e2e_launch "" "$E2E_TMP/points.dat"; then
    # Lost: the disk is full.
    xdotool mousemove --window "$WID" 149 230 click 1
    xdotool windowfocus --sync "$WID" 2>/dev/null
    xdotool key --clearmodifiers ctrl+h
    sleep 1
    e2e_check "full disk: nothing written" "0" "$(stat -c %s "$disk/out")"
    rm "$disk/filler"
    xdotool mousemove --window "$WID" 258 150 click 1
    e2e_barrier
    e2e_check "full disk: the report after space was freed" \
      "Coordinates: (2, 6)  Element: beta" "$(e2e_output)"
    e2e_quit
    e2e_check "full disk: exit status" "0" "$VEXILO_STATUS"
  else
    e2e_check "full disk: window shown" "yes" "no"
  fi
  rm -f "$E2E_TMP/out"
  umount "$disk"
else
  echo "skip full disk: no tmpfs can be mounted here"
fi
e2e_done
