#!/usr/bin/env bash
# Saving and printing as an ordinary user (by number) whose process runs out
# of room:
# - over 20 prints that fail for want of memory leave the open descriptors
#   as they were (no job file, deleted or not, stays open);
# - a save in a large window after an address-space limit was put on the
#   running process keeps the window answering (Qt's painting threads, which
#   could not be created any more, are not waited for), and each save
#   either writes the whole picture or says that it could not.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
BINARY="$(realpath "$VEXILO")"

V=64112
e2e_other_user "$V"
work="$E2E_TMP/work"
jobs="$E2E_TMP/jobs"
mkdir -p "$work" "$jobs"
chown "$V:$V" "$work" "$jobs"
data="$E2E_TMP/line.dat"
printf 'a 0 -1\nb 5 0.5\nc 10 1\n' >"$data"
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "p %d %d\n", i, i % 7 }' >"$E2E_TMP/million.dat"
chmod 644 "$data" "$E2E_TMP/million.dat"

# as_v LIMITS: the program runs as V, with the shell limits given.
as_v() {
  local w="$E2E_TMP/wrapper"
  {
    echo '#!/bin/sh'
    [ -n "$1" ] && echo "$1 || exit 1"
    echo "export HOME=$E2E_TMP/home-$V XDG_RUNTIME_DIR=$E2E_TMP/run-$V XDG_CONFIG_HOME=$E2E_TMP/home-$V/.config TMPDIR=$jobs"
    echo "exec setpriv --reuid=$V --regid=$V --clear-groups \"$BINARY\" \"\$@\""
  } >"$w"
  chmod 755 "$w"
  VEXILO="$w"
}

# descriptors: what each open descriptor of the program names, by number.
descriptors() {
  ls -l "/proc/$VEXILO_PID/fd" | awk 'NR > 1 { $1 = $2 = $3 = $4 = $5 = $6 = $7 = $8 = ""; print }' | sort
}

cd "$work" || exit 1

# --- Prints out of memory ---------------------------------------------------
# The limit: what the program takes with the million points and the print
# dialog shown, plus some room, far too little for the PDF page of a million
# markers and lines, which the writer keeps in memory. One malloc arena in
# both runs: threads that happen to allocate would each add an arena to one
# run and not the other.
as_v "export MALLOC_ARENA_MAX=1"
e2e_start "$E2E_TMP/million.dat" || exit 1
xdotool key --clearmodifiers ctrl+p
dialog="$(wait_window "Print")" && xdotool windowfocus --sync "$dialog" && xdotool key Escape
wait_gone "$dialog"
base_kb="$(awk '/^VmPeak:/ { print $2 }' "/proc/$VEXILO_PID/status")"
e2e_quit
as_v "export MALLOC_ARENA_MAX=1 && ulimit -v $((base_kb + 100000))"
e2e_start "$E2E_TMP/million.dat" || exit 1
fail_line="PlotW::Print, could not write the print job to $work/vexilo.pdf"
# The first print makes what every print uses (fonts, the dialog's parts).
print_default
e2e_barrier
before="$(descriptors)"
prints=21
for i in $(seq "$prints"); do
  print_default || break
  e2e_barrier || break
done
e2e_check "out of memory: every print failed in its line" "$((prints + 1))" \
  "$(grep -cxF "$fail_line" "$E2E_TMP/err")"
e2e_check "out of memory: nothing else on stderr" "" "$(grep -vxF "$fail_line" "$E2E_TMP/err")"
e2e_check "out of memory: descriptors as before" "$before" "$(descriptors)"
e2e_check "out of memory: no job left" "" "$(ls -A "$jobs")"
e2e_check "out of memory: no file made" "" "$(ls -A "$work")"
e2e_quit
e2e_check "out of memory: exit status" "0" "$VEXILO_STATUS"

# --- Saves under an address-space limit -------------------------------------
# Enough files that the file dialog's list needs a scroll bar: its long lines
# are among the fills that Qt splits over threads.
saves="$E2E_TMP/saves"
mkdir -p "$saves"
for i in $(seq 100); do : >"$saves/other-$i.txt"; done
chown -R "$V:$V" "$saves"
cd "$saves" || exit 1
as_v ""
e2e_start "$data" || exit 1
xdotool windowsize --sync "$WID" 1200 1000
e2e_barrier
save_to "$saves/0.ppm"
e2e_barrier
vm_kb="$(awk '/^VmSize:/ { print $2 }' "/proc/$VEXILO_PID/status")"
# As V itself: lowering the limit of one's own process needs no privilege.
setpriv --reuid=$V --regid=$V --clear-groups prlimit --pid "$VEXILO_PID" --as=$(((vm_kb + 6000) * 1024))
e2e_check "address space: limit set" "$(((vm_kb + 6000) * 1024))" \
  "$(awk '/^Max address space/ { print $4 }' "/proc/$VEXILO_PID/limits")"
# So close to the limit the toolkit may fail to share a picture's memory with
# the X server, and says so; it then sends the picture through the connection.
E2E_TOOLKIT_LINES='qt\.qpa\.xcb: failed to mmap segment from X server .*'
# Qt lets an idle painting thread end after 30 s; the next large fill then
# needs new ones, which can no longer be made.
sleep 31
answered=yes
for i in 1 2 3; do
  # Bounded: the dialog appears, goes, and the window answers Ctrl+H.
  if ! save_to "$saves/$i.ppm" || ! e2e_barrier; then
    answered=no
    break
  fi
done
e2e_check "address space: the window answers every save" "yes" "$answered"
for i in 0 1 2 3; do
  if [ "$(head -c 17 "$saves/$i.ppm" 2>/dev/null | tr '\n' ' ')" = "P6 1200 1000 255 " ] \
    && [ "$(stat -c %s "$saves/$i.ppm")" -eq $((17 + 1200 * 1000 * 3)) ]; then
    outcome="saved"
  elif grep -qxF "PlotW::SaveAs, could not write the picture to $saves/$i.ppm" "$E2E_TMP/err"; then
    outcome="said so"
  else
    outcome="neither"
  fi
  e2e_check "address space: save $i saved or said so" "yes" \
    "$([ "$outcome" != neither ] && echo yes || echo "no: $(cat "$E2E_TMP/err")")"
done
if [ "$answered" = yes ]; then
  e2e_quit
  e2e_check "address space: exit status" "0" "$VEXILO_STATUS"
fi
e2e_done
