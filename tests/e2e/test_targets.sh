#!/usr/bin/env bash
# Saving and printing through the real program into hostile targets, as an
# ordinary user of a shared machine meets them: links planted by another
# user in a shared folder, a folder where files may be written but not
# created on a nearly full disk, a missing TMPDIR, a file-size limit, a pipe
# whose reader goes away, a pipe read in a loop, and too little memory for
# the print job. For each: the exact lines on standard error, the old file's
# bytes, what is left behind, and that the window still answers and quits
# normally. Nothing is ignored or closed on the program's behalf.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
VEXILO="$(realpath "$VEXILO")"
BINARY="$VEXILO"

if [ "$(id -u)" -ne 0 ]; then
  echo "skip: other users' files and links need root to set up"
  e2e_done
fi

# Two ordinary users by number: V saves and prints, M plants links.
V=64101
M=64102
chmod 755 "$E2E_TMP"
for u in $V $M; do
  mkdir -p -m 700 "$E2E_TMP/run-$u" "$E2E_TMP/home-$u"
  chown "$u:$u" "$E2E_TMP/run-$u" "$E2E_TMP/home-$u"
done
data="$E2E_TMP/line.dat"
printf 'a 0 -1\nb 5 0.5\nc 10 1\n' >"$data"
chmod 644 "$data"
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "p %d %d\n", i, i % 7 }' >"$E2E_TMP/million.dat"
chmod 644 "$E2E_TMP/million.dat"

# A shared folder like /tmp, and the kernel's rule for links in it.
shared="$E2E_TMP/shared"
mkdir -m 1777 "$shared"
knob=/proc/sys/fs/protected_symlinks
protected="$(cat "$knob" 2>/dev/null)"
links=no
if [ -n "$protected" ] && (echo 1 >"$knob") 2>/dev/null; then
  links=yes
fi
restore_links() {
  [ "$links" = yes ] && echo "$protected" >"$knob"
}

# A folder of root's on a small disk: V may write its file but create nothing.
ro="$E2E_TMP/ro"
mkdir -m 755 "$ro"
full=no
mount -t tmpfs -o size=256k,mode=755 tmpfs "$ro" 2>/dev/null && full=yes
cleanup_all() {
  restore_links
  [ "$full" = yes ] && umount "$ro"
  e2e_cleanup
}
trap cleanup_all EXIT

# The old content of every target that exists: some text, so that a save
# that truncates or half-writes it shows.
old_text() { seq 1 2000; }

# run_as WHO ENV...: the command line prefix that starts the program as WHO
# (root or V) with the given environment and limits, as a wrapper script.
wrapper() {
  local who="$1" limits="$2" tmpdir="$3" w="$E2E_TMP/wrapper"
  {
    echo '#!/bin/sh'
    [ -n "$limits" ] && echo "$limits || exit 1"
    if [ "$who" = V ]; then
      echo "export HOME=$E2E_TMP/home-$V XDG_RUNTIME_DIR=$E2E_TMP/run-$V XDG_CONFIG_HOME=$E2E_TMP/home-$V/.config"
      echo "export TMPDIR=$tmpdir"
      echo "exec setpriv --reuid=$V --regid=$V --clear-groups \"$BINARY\" \"\$@\""
    else
      echo "export TMPDIR=$tmpdir"
      echo "exec \"$BINARY\" \"\$@\""
    fi
  } >"$w"
  chmod 755 "$w"
  VEXILO="$w"
}

fail_save() { echo "PlotW::SaveAs, could not write the picture to $1"; }
fail_print() { echo "PlotW::Print, could not write the print job to $1"; }

# name | who | limits | TMPDIR | folder | command | target | expected stderr
#   | file whose bytes are checked afterwards | "old" (unchanged) or "ppm"/"pdf" (new)
jobs="$E2E_TMP/jobs"
mkdir -m 777 "$jobs"
cases=(
  "planted link to V's file|V||$jobs|$shared|save|$shared/pic.ppm|$(fail_save "$shared/pic.ppm")|$E2E_TMP/home-$V/notes.txt|old"
  "planted link to nothing|V||$jobs|$shared|save|$shared/new.ppm|$(fail_save "$shared/new.ppm")|$E2E_TMP/home-$V/made.ppm|none"
  "V's own link in the shared folder|V||$jobs|$shared|save|$shared/own.ppm||$E2E_TMP/home-$V/own.ppm|ppm"
  "no new file in root's folder, full disk|V||$jobs|$ro|save|$ro/pic.ppm|$(fail_save "$ro/pic.ppm")|$ro/pic.ppm|old"
  "print in root's folder, full disk|V||$jobs|$ro|print|$ro/vexilo.pdf|$(fail_print "$ro/vexilo.pdf")|$ro/vexilo.pdf|old"
  "print with TMPDIR missing|V||$E2E_TMP/missing|$ro|print|$ro/vexilo.pdf|$(fail_print "$ro/vexilo.pdf")|$ro/vexilo.pdf|old"
  "save under a file-size limit|root|ulimit -f 100|$jobs|$E2E_TMP/work|save|$E2E_TMP/work/pic.ppm|$(fail_save "$E2E_TMP/work/pic.ppm")|$E2E_TMP/work/pic.ppm|old"
  "print under a file-size limit|root|ulimit -f 8|$jobs|$E2E_TMP/work|print|$E2E_TMP/work/vexilo.pdf|$(fail_print "$E2E_TMP/work/vexilo.pdf")|$E2E_TMP/work/vexilo.pdf|none"
  "save into a pipe whose reader goes|root||$jobs|$E2E_TMP/work|save|$E2E_TMP/work/short.pipe|$(fail_save "$E2E_TMP/work/short.pipe")||"
  "print into a pipe read in a loop|root||$jobs|$E2E_TMP/pipe|print|$E2E_TMP/pipe/vexilo.pdf||$E2E_TMP/pipe.out|pdf"
  "print out of memory|root|memory|$jobs|$E2E_TMP/work|print|$E2E_TMP/work/vexilo.pdf|$(fail_print "$E2E_TMP/work/vexilo.pdf")|$E2E_TMP/work/vexilo.pdf|none"
)

mkdir -p "$E2E_TMP/work" "$E2E_TMP/pipe"
for c in "${cases[@]}"; do
  IFS='|' read -r name who limits tmpdir folder command target expected file fate <<<"$c"
  # Set-up of the target, and what needs a skip here.
  reader=""
  case "$name" in
    "planted link to V's file")
      [ "$links" = yes ] || { echo "skip $name: $knob cannot be set here"; continue; }
      old_text >"$file"; chown $V:$V "$file"
      ln -s "$file" "$target"; chown -h $M:$M "$target" ;;
    "planted link to nothing")
      [ "$links" = yes ] || { echo "skip $name: $knob cannot be set here"; continue; }
      ln -s "$file" "$target"; chown -h $M:$M "$target" ;;
    "V's own link in the shared folder")
      old_text >"$file"; chown $V:$V "$file"
      ln -s "$file" "$target"; chown -h $V:$V "$target" ;;
    "no new file in root's folder, full disk")
      [ "$full" = yes ] || { echo "skip $name: no tmpfs can be mounted here"; continue; }
      old_text >"$file"; chown $V:$V "$file"
      # Fill the disk up to a few blocks.
      head -c 400k /dev/zero >"$ro/filler" 2>/dev/null ;;
    "print in root's folder, full disk"|"print with TMPDIR missing")
      [ "$full" = yes ] || { echo "skip $name: no tmpfs can be mounted here"; continue; }
      rm -f "$ro/pic.ppm"
      old_text >"$file"; chown $V:$V "$file"
      rm -f "$ro/filler"; head -c 400k /dev/zero >"$ro/filler" 2>/dev/null ;;
    "save under a file-size limit")
      head -c 600k /dev/zero >"$file" ;;
    "save into a pipe whose reader goes")
      mkfifo "$target"
      # Reads a little, then goes away while the picture is being written.
      head -c 100 "$target" >/dev/null &
      reader=$! ;;
    "print into a pipe read in a loop")
      # Qt's print dialog opens the target to test it; the loop reads on.
      mkfifo "$target"
      rm -f "$E2E_TMP/stop"
      (while [ ! -e "$E2E_TMP/stop" ]; do cat "$target" >>"$file"; done) &
      reader=$! ;;
    "print out of memory")
      rm -f "$target" ;;
  esac
  [ -e "$file" ] && cp "$file" "$E2E_TMP/before"
  before_jobs="$(ls -A "$jobs")"
  before_folder="$(ls -A "$folder")"

  if [ "$limits" = memory ]; then
    # What the program takes with the million points and the print dialog
    # shown, plus some room: far too little for the PDF page of a million
    # markers and lines, which the writer keeps in memory.
    wrapper root "" "$tmpdir"
    cd "$folder" && e2e_start "$E2E_TMP/million.dat" || { e2e_check "$name: started" yes no; continue; }
    xdotool key --clearmodifiers ctrl+p
    dialog="$(wait_window "Print")" && xdotool windowfocus --sync "$dialog" && xdotool key Escape
    wait_gone "$dialog"
    base_kb="$(awk '/^VmPeak:/ { print $2 }' "/proc/$VEXILO_PID/status")"
    e2e_quit
    wrapper root "ulimit -v $((base_kb + 100000))" "$tmpdir"
    cd "$folder" && e2e_start "$E2E_TMP/million.dat"
  else
    wrapper "$who" "$limits" "$tmpdir"
    cd "$folder" && e2e_start "$data"
  fi || { e2e_check "$name: started" yes no; continue; }
  cd "$E2E_TMP" || exit 1

  if [ "$command" = save ]; then
    save_to "$target"
  else
    print_default
  fi
  e2e_barrier
  e2e_check "$name: stderr" "$expected" "$(cat "$E2E_TMP/err")"
  case "$fate" in
    old) e2e_check "$name: old file kept" "yes" "$(cmp -s "$E2E_TMP/before" "$file" && echo yes)" ;;
    none) e2e_check "$name: no file made" "no" "$([ -e "$file" ] && echo yes || echo no)" ;;
    ppm) e2e_check "$name: picture saved" "P6 600 300" "$(head -c 10 "$file" | tr '\n' ' ' | sed 's/ $//')" ;;
  esac
  if [ "$name" = "V's own link in the shared folder" ]; then
    e2e_check "$name: the link stays" "$file" "$(readlink "$target")"
  fi
  e2e_check "$name: nothing left in TMPDIR" "$before_jobs" "$(ls -A "$jobs")"
  [ "$command" = print ] && [ "$fate" != pdf ] && [ "$name" != "print out of memory" ] \
    && e2e_check "$name: nothing left in the folder" "$before_folder" "$(ls -A "$folder")"
  e2e_quit
  e2e_check "$name: exit status" "0" "$VEXILO_STATUS"
  if [ "$fate" = pdf ]; then
    # The loop holds the whole job once the program has closed the pipe.
    e2e_check "$name: a whole PDF read from the pipe" "1" \
      "$(pdfinfo "$file" 2>/dev/null | awk '/^Pages:/{print $2}')"
  fi
  if [ "$fate" = pdf ]; then
    # The loop ends once its reader sees the end of one more opening.
    touch "$E2E_TMP/stop"
    : >"$target"
  fi
  [ -n "$reader" ] && wait "$reader" 2>/dev/null
  rm -f "$target" "$E2E_TMP/before"
done
e2e_done
