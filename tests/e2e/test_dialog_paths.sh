#!/usr/bin/env bash
# What the file and print dialogs hand over is the file the user meant, as an
# ordinary user (by number) meets it:
# - a symbolic link to nothing as the print target stays a link, and the
#   file it names is the job, or, when the job fails, is not there at all
#   (Qt's print dialog, testing the path, makes that file and removes the
#   link); saving into such a link does the same;
# - started in a folder whose name is not UTF-8 ("x\xff"), with "x\uFFFD"
#   beside it (the name it reads as), printing with the defaults writes
#   vexilo.pdf in the program's own folder, and a save into the name the
#   file dialog shows for it is refused rather than written into the other.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
BINARY="$(realpath "$VEXILO")"

V=64111
e2e_other_user "$V"
data="$E2E_TMP/line.dat"
printf 'a 0 -1\nb 5 0.5\nc 10 1\n' >"$data"
chmod 644 "$data"

# as_v LIMITS: the program runs as V, with the shell limits given.
as_v() {
  local w="$E2E_TMP/wrapper"
  {
    echo '#!/bin/sh'
    [ -n "$1" ] && echo "$1 || exit 1"
    echo "export HOME=$E2E_TMP/home-$V XDG_RUNTIME_DIR=$E2E_TMP/run-$V XDG_CONFIG_HOME=$E2E_TMP/home-$V/.config"
    echo "exec setpriv --reuid=$V --regid=$V --clear-groups \"$BINARY\" \"\$@\""
  } >"$w"
  chmod 755 "$w"
  VEXILO="$w"
}

# A folder of V's.
folder_of_v() {
  mkdir -p "$1"
  chown "$V:$V" "$1"
}

pdf_pages() {
  pdfinfo "$1" 2>/dev/null | awk '/^Pages:/{print $2}'
}

# --- A link to nothing as the target -------------------------------------
# name | limits | command | expected stderr | what the named file holds
links="$E2E_TMP/links"
cases=(
  "print, defaults||print||pdf"
  "print that fails|ulimit -f 4|print|$(printf 'PlotW::Print, could not write the print job to %s' "$links/vexilo.pdf")|none"
  "save||save||ppm"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name limits command expected fate <<<"$c"
  rm -rf "$links"
  folder_of_v "$links"
  folder_of_v "$links/real"
  if [ "$command" = print ]; then
    link="$links/vexilo.pdf"
  else
    link="$links/pic.ppm"
  fi
  ln -s real/out "$link"
  chown -h "$V:$V" "$link"
  as_v "$limits"
  cd "$links" && e2e_start "$data" || { e2e_check "link, $name: started" yes no; continue; }
  cd "$E2E_TMP" || exit 1
  if [ "$command" = print ]; then
    print_default
  else
    save_to "$link"
  fi
  e2e_barrier
  e2e_check "link, $name: stderr" "$expected" "$(cat "$E2E_TMP/err")"
  e2e_check "link, $name: the link stays" "real/out" "$(readlink "$link")"
  case "$fate" in
    pdf) e2e_check "link, $name: the named file is the job" "1" "$(pdf_pages "$links/real/out")" ;;
    ppm) e2e_check "link, $name: the named file is the picture" "P6 600 300" \
           "$(head -c 10 "$links/real/out" 2>/dev/null | tr '\n' ' ' | sed 's/ $//')" ;;
    none) e2e_check "link, $name: no file made" "" "$(ls -A "$links/real")" ;;
  esac
  e2e_check "link, $name: nothing else in the folder" "$(printf '%s\n' real "$(basename "$link")" | sort)" \
    "$(ls -A "$links" | sort)"
  e2e_quit
  e2e_check "link, $name: exit status" "0" "$VEXILO_STATUS"
done

# --- A folder whose name is not UTF-8 --------------------------------------
odd="$E2E_TMP/x"$'\xff'
reads="$E2E_TMP/x"$'\xef\xbf\xbd'
folder_of_v "$odd"
folder_of_v "$reads"
as_v ""
cd "$odd" && e2e_start "$data" || exit 1
cd "$E2E_TMP" || exit 1
print_default
e2e_barrier
e2e_check "not UTF-8: no message for the print" "" "$(cat "$E2E_TMP/err")"
e2e_check "not UTF-8: the job in the program's folder" "1" "$(pdf_pages "$odd/vexilo.pdf")"
e2e_check "not UTF-8: the program's folder holds it alone" "vexilo.pdf" "$(ls -A "$odd")"
e2e_check "not UTF-8: nothing in the folder it reads as" "" "$(ls -A "$reads")"

# The save dialog opens in the folder as it reads: the name typed there
# cannot name its file exactly.
save_to "pic.ppm"
e2e_barrier
e2e_check "not UTF-8: the save refused" \
  "PlotW::SaveAs, could not write the picture to $reads/pic.ppm" "$(cat "$E2E_TMP/err")"
e2e_check "not UTF-8: nothing saved in the folder it reads as" "" "$(ls -A "$reads")"
e2e_check "not UTF-8: nothing saved in the program's folder" "vexilo.pdf" "$(ls -A "$odd")"
e2e_quit
e2e_check "not UTF-8: exit status" "0" "$VEXILO_STATUS"
e2e_done
