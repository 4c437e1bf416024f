#!/usr/bin/env bash
# Running out of memory while reading: under an address-space limit, a data
# file too big for it, and one that never ends, each stop with one line on
# standard error; the points read so far are kept and shown, they can be
# picked, and the program quits normally.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# x spans 0 .. 4.5 and y 0 .. 12, so the axes run 0 .. 5 and 0 .. 13. In the
# 600 x 300 window x lies at int(40 + x * 109), y at ceil(270 - y * 20).
printf 'zero 0 0\nalpha 1 2\ndelta 4.5 12\n' >"$E2E_TMP/points.dat"
# Every record of the big files is the point (3, 10), at pixel (367, 70).
yes 'z 3 10' | head -n 6000000 >"$E2E_TMP/big.dat"

# The limit: what the program takes with the small file at its peak, plus
# room for about 3 million points (about 45 bytes each, with the reserves).
e2e_start "$E2E_TMP/points.dat" || exit 1
base_kb="$(awk '/^VmPeak:/ { print $2 }' "/proc/$VEXILO_PID/status")"
e2e_quit
limit_kb=$((base_kb + 140000))
# The program under that limit, with the same process id.
printf '#!/bin/sh\nulimit -v %s || exit 1\nexec "%s" "$@"\n' "$limit_kb" "$VEXILO" >"$E2E_TMP/limited"
chmod +x "$E2E_TMP/limited"

# next_report: the next report line on standard output in REPORT (waits for it).
SEEN=0
next_report() {
  local i
  REPORT="(no report)"
  for i in $(seq 200); do
    if [ "$(e2e_output | grep -c '')" -gt "$SEEN" ]; then
      SEEN=$((SEEN + 1))
      REPORT="$(e2e_output | sed -n "${SEEN}p")"
      return 0
    fi
    sleep 0.05
  done
}

# name | the path read after the small file
for c in "big file|$E2E_TMP/big.dat" "endless input|$E2E_TMP/endless"; do
  IFS='|' read -r name path <<<"$c"
  if [ "$name" = "endless input" ]; then
    rm -f "$path"
    mkfifo "$path"
    # Ends by SIGPIPE once the program stops reading.
    yes 'z 3 10' >"$path" 2>/dev/null &
    E2E_PIDS+=($!)
  fi
  started=no
  program="$VEXILO"
  VEXILO="$E2E_TMP/limited"
  e2e_start "$E2E_TMP/points.dat" "$path" && started=yes
  VEXILO="$program"
  e2e_check "$name: window shown" "yes" "$started"
  e2e_check "$name: one line on stderr" \
    "vexilo: $path: record N: out of memory; the rest of the file is skipped" \
    "$(sed -E 's/record [0-9]+:/record N:/' "$E2E_TMP/err")"
  record="$(grep -oE 'record [0-9]+' "$E2E_TMP/err" | grep -oE '[0-9]+')"
  e2e_check "$name: stopped after many records" "yes" "$([ "${record:-0}" -gt 100000 ] && echo yes)"
  e2e_shot "$E2E_TMP/shot.ppm"
  colours="$(convert "$E2E_TMP/shot.ppm" -format %c histogram:info:-)"
  e2e_check "$name: both series drawn" "1 1" \
    "$(grep -c '(214,100,199)' <<<"$colours") $(grep -c '(203,232,50)' <<<"$colours")"
  SEEN=0
  xdotool mousemove --window "$WID" 149 230 click 1
  next_report
  e2e_check "$name: a point of the small file picked" "Coordinates: (1, 2)  Element: alpha" "$REPORT"
  xdotool mousemove --window "$WID" 367 70 click 1
  next_report
  e2e_check "$name: a point of the big file picked" "Coordinates: (3, 10)  Element: z" "$REPORT"
  e2e_quit
  e2e_check "$name: exit status" "0" "$VEXILO_STATUS"
done
e2e_done
