#!/usr/bin/env bash
# Saving and printing through the real program into hostile targets, as an
# ordinary user of a shared machine meets them: links planted by another
# user in a shared folder, a folder where files may be written but not
# created on a nearly full disk, a missing TMPDIR, a file-size limit, a pipe
# whose reader goes away, a pipe with a reader, and too little memory for
# the print job. For each: the exact lines on standard error, the old file's
# bytes, what is left behind, and that the window still answers and quits
# normally. Nothing is ignored or closed on the program's behalf.
# Then what a replaced file keeps: its owner and group in a group folder, its
# ACL, its other names, a mode that no file made on the way exceeds; and the
# targets that must not be replaced: FIFOs (without a reader, or another
# user's under the kernel's protections), another user's file in a shared
# folder, the program's own standard streams; a folder deeper than PATH_MAX,
# and an append-only folder.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
VEXILO="$(realpath "$VEXILO")"
BINARY="$VEXILO"

if [ "$(id -u)" -ne 0 ]; then
  echo "skip: other users' files and links need root to set up"
  e2e_done
fi

# Ordinary users by number: V saves and prints, M plants links and owns
# files in V's group folder, C shares that group G with V.
V=64101
M=64102
C=64103
G=64200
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
# Put back by the rows below that change them.
knobs_before=()
appendonly=no
knobs_back() {
  local k
  for k in "${knobs_before[@]:-}"; do
    [ -n "$k" ] && echo "${k#*=}" >"${k%%=*}"
  done
  knobs_before=()
}
cleanup_all() {
  restore_links
  knobs_back
  [ "$full" = yes ] && umount "$ro"
  if [ "$appendonly" = yes ]; then
    chattr -a "$E2E_TMP/ao/a"
    umount "$E2E_TMP/ao"
  fi
  e2e_cleanup
}
trap cleanup_all EXIT

# The old content of every target that exists: some text, so that a save
# that truncates or half-writes it shows.
old_text() { seq 1 2000; }

# wrapper WHO LIMITS TMPDIR [PREFIX]: makes VEXILO a script that starts the
# program as WHO (root, V, or VG: V with the group G) with the given limits
# and TMPDIR, under the command PREFIX (run as root) if one is given.
wrapper() {
  local who="$1" limits="$2" tmpdir="$3" prefix="${4:-}" w="$E2E_TMP/wrapper" groups
  {
    echo '#!/bin/sh'
    [ -n "$limits" ] && echo "$limits || exit 1"
    echo "export TMPDIR=$tmpdir"
    case "$who" in
      V|VG)
        echo "export HOME=$E2E_TMP/home-$V XDG_RUNTIME_DIR=$E2E_TMP/run-$V XDG_CONFIG_HOME=$E2E_TMP/home-$V/.config"
        groups=--clear-groups
        [ "$who" = VG ] && groups=--groups=$G
        echo "exec $prefix setpriv --reuid=$V --regid=$V $groups \"$BINARY\" \"\$@\"" ;;
      *)
        echo "exec $prefix \"$BINARY\" \"\$@\"" ;;
    esac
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
  "print into a pipe with a reader|root||$jobs|$E2E_TMP/pipe|print|$E2E_TMP/pipe/vexilo.pdf||$E2E_TMP/pipe.out|pdf"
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
      # Smaller than the job, which needs room on the disk then.
      echo old >"$file"; chown $V:$V "$file"
      rm -f "$ro/filler"; head -c 400k /dev/zero >"$ro/filler" 2>/dev/null ;;
    "save under a file-size limit")
      head -c 600k /dev/zero >"$file" ;;
    "save into a pipe whose reader goes")
      mkfifo "$target"
      # Reads a little, then goes away while the picture is being written.
      head -c 100 "$target" >/dev/null &
      reader=$! ;;
    "print into a pipe with a reader")
      # The reader holds the pipe open for writing too, so that the print
      # dialog's test of the target does not end its reading.
      mkfifo "$target"
      (exec 3<>"$target"; exec cat <&3 >"$file") &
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
    # One malloc arena: threads that happen to allocate would otherwise each
    # add an arena's address space to one run and not the other.
    wrapper root "" "$tmpdir" "env MALLOC_ARENA_MAX=1"
    cd "$folder" && e2e_start "$E2E_TMP/million.dat" || { e2e_check "$name: started" yes no; continue; }
    xdotool key --clearmodifiers ctrl+p
    dialog="$(wait_window "Print")" && xdotool windowfocus --sync "$dialog" && xdotool key Escape
    wait_gone "$dialog"
    base_kb="$(awk '/^VmPeak:/ { print $2 }' "/proc/$VEXILO_PID/status")"
    e2e_quit
    wrapper root "ulimit -v $((base_kb + 100000))" "$tmpdir" "env MALLOC_ARENA_MAX=1"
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
    # The reader holds the whole job once the program has closed the pipe.
    e2e_check "$name: a whole PDF read from the pipe" "1" \
      "$(pdfinfo "$file" 2>/dev/null | awk '/^Pages:/{print $2}')"
    kill "$reader"
  fi
  [ -n "$reader" ] && wait "$reader" 2>/dev/null
  rm -f "$target" "$E2E_TMP/before"
done
# ---------------------------------------------------------------------------
# What a replaced file keeps, and the targets that must not be replaced.

line() { tr '\n' ' ' | sed 's/ $//'; }
entries() { ls -A "$1" | line; }
# as_user M|C CMD...: CMD as M (no groups) or as C (in the group G).
as_user() {
  local who="$1"
  shift
  case "$who" in
    M) setpriv --reuid=$M --regid=$M --clear-groups "$@" ;;
    C) setpriv --reuid=$C --regid=$C --groups=$G "$@" ;;
  esac
}
# start_as WHO FOLDER [LIMITS] [PREFIX]: the program as WHO in FOLDER, on
# the line data, with TMPDIR the shared job folder.
start_as() {
  local started
  wrapper "$1" "${3:-}" "$jobs" "${4:-}"
  cd "$2" && e2e_start "$data"
  started=$?
  cd "$E2E_TMP" || exit 1
  [ "$started" -eq 0 ] || { e2e_check "$2: started" yes no; return 1; }
}
finish() {
  e2e_quit
  e2e_check "$1: exit status" "0" "$VEXILO_STATUS"
}
# knob FILE VALUE: sets a kernel setting until knobs_back puts it back;
# false where it cannot be set.
knob() {
  local before
  before="$(cat "$1" 2>/dev/null)" || return 1
  (echo "$2" >"$1") 2>/dev/null || return 1
  knobs_before+=("$1=$before")
}
# fifo_reader USER FIFO OUT: reads FIFO as USER into OUT in the background
# (READER), holding it open for writing too; returns once it has it open.
fifo_reader() {
  local id=$M
  [ "$1" = C ] && id=$C
  setpriv --reuid=$id --regid=$id --clear-groups sh -c 'exec 3<>"$1"; exec cat <&3' sh "$2" >"$3" &
  READER=$!
  local i
  for i in $(seq 200); do
    [ "$(readlink "/proc/$READER/fd/3")" = "$2" ] && return 0
    sleep 0.05
  done
}

# Two rows hold the program up or fail its writes under strace.
tracing=yes
strace -f -qq --seccomp-bpf -o /dev/null -e trace=fsync true 2>/dev/null || tracing=no

# The picture every save below writes, saved to a new file.
ref="$E2E_TMP/ref.ppm"
if start_as root "$E2E_TMP/work"; then
  save_to "$ref"
  e2e_barrier
  finish "reference picture"
fi
same_picture() { cmp -s "$1" "$ref" && echo yes || echo no; }

# A group folder as on a shared machine: M's files in it, V a member of its
# group, M not. V saves over one and prints over the other: both stay M's,
# and M can still read them.
gdir="$E2E_TMP/group"
mkdir "$gdir"
chown root:$G "$gdir"
chmod 2775 "$gdir"
for f in m.ppm vexilo.pdf; do
  old_text >"$gdir/$f"
  chown $M:$G "$gdir/$f"
  chmod 660 "$gdir/$f"
done
# And V's own file, readable by V's own group alone through an ACL: after the
# save as before, not by the other members of G.
old_text >"$gdir/acl.ppm"
chown $V:$G "$gdir/acl.ppm"
chmod 600 "$gdir/acl.ppm"
acls=yes
setfacl -m g:$V:r "$gdir/acl.ppm" || { acls=no; echo "skip the ACL file: no ACL can be set here"; }
acl_before="$(getfacl -cp "$gdir/acl.ppm")"
name="V saves and prints over M's files in a group folder"
if start_as VG "$gdir"; then
  save_to "$gdir/m.ppm"
  [ "$acls" = yes ] && save_to "$gdir/acl.ppm"
  print_default
  e2e_barrier
  e2e_check "$name: stderr" "" "$(cat "$E2E_TMP/err")"
  e2e_check "$name: owner, group, mode, links" "$M:$G 660 1 $M:$G 660 1" \
    "$(stat -c '%u:%g %a %h' "$gdir/m.ppm" "$gdir/vexilo.pdf" | line)"
  e2e_check "$name: M reads the picture" "yes" "$(as_user M cat "$gdir/m.ppm" | cmp -s - "$ref" && echo yes)"
  as_user M cat "$gdir/vexilo.pdf" >"$E2E_TMP/m.pdf"
  e2e_check "$name: M reads the print" "1" "$(pdfinfo "$E2E_TMP/m.pdf" 2>/dev/null | awk '/^Pages:/{print $2}')"
  if [ "$acls" = yes ]; then
    e2e_check "$name: ACL file: owner, group, mode, links" "$V:$G 640 1" "$(stat -c '%u:%g %a %h' "$gdir/acl.ppm")"
    e2e_check "$name: ACL file: its ACL" "$acl_before" "$(getfacl -cp "$gdir/acl.ppm")"
    e2e_check "$name: ACL file: the picture" "yes" "$(same_picture "$gdir/acl.ppm")"
    e2e_check "$name: ACL file: not readable by G's other members" "no" \
      "$(as_user C cat "$gdir/acl.ppm" >/dev/null 2>&1 && echo yes || echo no)"
  fi
  e2e_check "$name: nothing else in the folder" "acl.ppm m.ppm vexilo.pdf" "$(entries "$gdir")"
  finish "$name"
fi

# V's folder that others may enter. No file made there may at any moment
# grant more than the file it becomes: a watcher looks at the mode of each
# file as it is made, while every change of owner, attributes or mode, and
# every write in place and every sync, is held up for 0.4 s. A 0600 file
# with one name (a new file replaces it), one with two names (written in
# place, its old content copied beside it first), and a new name.
name="files made in V's folder"
if [ "$tracing" = yes ]; then
  vdir="$E2E_TMP/vdir"
  mkdir -m 755 "$vdir"
  old_text >"$vdir/secret.ppm"
  old_text >"$vdir/one.ppm"
  ln "$vdir/one.ppm" "$vdir/two.ppm"
  chmod 600 "$vdir/secret.ppm" "$vdir/one.ppm"
  chown -R $V:$V "$vdir"
  ino_before="$(stat -c %i "$vdir/one.ppm")"
  (echo "$BASHPID" >"$E2E_TMP/watcher"; exec inotifywait -m -e create --format '%f' "$vdir" 2>"$E2E_TMP/watch.err") \
    | while IFS= read -r f; do stat -c '%a %n' "$vdir/$f" 2>/dev/null; done >"$E2E_TMP/modes" &
  watching=$!
  for i in $(seq 200); do
    grep -q "Watches established" "$E2E_TMP/watch.err" 2>/dev/null && break
    sleep 0.05
  done
  calls=fchmod,fchown,fsetxattr,fremovexattr,pwrite64,fsync
  if start_as V "$vdir" "" "strace -f -qq --seccomp-bpf -o /dev/null -e trace=$calls -e inject=$calls:delay_enter=400000"; then
    save_to "$vdir/secret.ppm"
    save_to "$vdir/one.ppm"
    save_to "$vdir/new.ppm"
    e2e_barrier
    e2e_check "$name: stderr" "" "$(cat "$E2E_TMP/err")"
    e2e_check "$name: the pictures" "yes yes yes yes" \
      "$(for f in secret one two new; do same_picture "$vdir/$f.ppm"; done | line)"
    e2e_check "$name: modes and links" "600 1 600 2 600 2 644 1" \
      "$(stat -c '%a %h' "$vdir/secret.ppm" "$vdir/one.ppm" "$vdir/two.ppm" "$vdir/new.ppm" | line)"
    e2e_check "$name: both names still one file" "$ino_before $ino_before" \
      "$(stat -c %i "$vdir/one.ppm" "$vdir/two.ppm" | line)"
    e2e_check "$name: nothing else in the folder" "new.ppm one.ppm secret.ppm two.ppm" "$(entries "$vdir")"
    finish "$name"
  fi
  kill "$(cat "$E2E_TMP/watcher")"
  wait "$watching"
  # Each file seen is .NAME.XXXXXXXX, made for NAME.
  seen=""
  wider=""
  while read -r mode path; do
    made="$(basename "$path")"
    made="${made#.}"
    made="${made%.*}"
    seen="$seen $made"
    final="$(stat -c %a "$vdir/$made")"
    (( (8#$mode & ~8#$final) != 0 )) && wider="$wider $made:$mode>$final"
  done <"$E2E_TMP/modes"
  e2e_check "$name: each save made a file the watcher saw" "new.ppm one.ppm secret.ppm" \
    "$(printf '%s\n' $seen | sort -u | line)"
  e2e_check "$name: none granted more than the file it became" "" "${wider# }"
else
  echo "skip $name: strace cannot run here"
fi

# A file that V may write in root's folder, where V may make no file: it is
# written in place, its old content copied to TMPDIR meanwhile.
rdir="$E2E_TMP/rootdir"
mkdir -m 755 "$rdir"
old_text >"$rdir/pic.ppm"
chown $V:$V "$rdir/pic.ppm"
name="V's file in root's folder"
if start_as V "$rdir"; then
  save_to "$rdir/pic.ppm"
  e2e_barrier
  e2e_check "$name: stderr" "" "$(cat "$E2E_TMP/err")"
  e2e_check "$name: the picture" "yes" "$(same_picture "$rdir/pic.ppm")"
  e2e_check "$name: nothing else in the folder" "pic.ppm" "$(entries "$rdir")"
  e2e_check "$name: nothing left in TMPDIR" "" "$(entries "$jobs")"
  finish "$name"
fi

# Written in place on a full disk, and even putting the old content back
# fails (every write after the first one fails): the line says where the
# copy of the old content is, and the copy is whole.
name="old content that cannot be put back"
if [ "$full" = yes ] && [ "$tracing" = yes ]; then
  rm -f "$ro"/*
  old_text >"$ro/pic.ppm"
  chown $V:$V "$ro/pic.ppm"
  head -c 400k /dev/zero >"$ro/filler" 2>/dev/null
  if start_as V "$ro" "" "strace -f -qq --seccomp-bpf -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=EIO:when=2+"; then
    save_to "$ro/pic.ppm"
    e2e_barrier
    kept="$(entries "$jobs")"
    e2e_check "$name: the copy in TMPDIR" "yes" "$([[ "$kept" =~ ^\.pic\.ppm\.[A-Za-z0-9]{8}$ ]] && echo yes)"
    e2e_check "$name: stderr" \
      "$(fail_save "$ro/pic.ppm"), and could not put its old content back, which is kept in $jobs/$kept" \
      "$(cat "$E2E_TMP/err")"
    e2e_check "$name: the copy holds the old content" "yes" \
      "$(old_text | cmp -s - "$jobs/$kept" && echo yes)"
    finish "$name"
    rm -f "$jobs/$kept"
  fi
else
  echo "skip $name: no tmpfs can be mounted, or strace cannot run, here"
fi

# A FIFO without a reader: the save fails at once, the window answers.
lonely="$E2E_TMP/work/lonely.pipe"
mkfifo "$lonely"
name="FIFO without a reader"
if start_as root "$E2E_TMP/work"; then
  save_to "$lonely"
  e2e_barrier
  e2e_check "$name: stderr" "$(fail_save "$lonely")" "$(cat "$E2E_TMP/err")"
  e2e_check "$name: still a FIFO" "yes" "$([ -p "$lonely" ] && echo yes)"
  # A writer that waits for a reader would get one here.
  (exec 3<>"$lonely")
  finish "$name"
fi
rm -f "$lonely"
# The same as the print target: the print dialog's own test of the file must
# not wait for a reader either.
lonely="$E2E_TMP/work/vexilo.pdf"
mkfifo "$lonely"
name="FIFO without a reader, printed into"
if start_as root "$E2E_TMP/work"; then
  print_default
  e2e_barrier
  e2e_check "$name: stderr" "$(fail_print "$lonely")" "$(cat "$E2E_TMP/err")"
  e2e_check "$name: still a FIFO" "yes" "$([ -p "$lonely" ] && echo yes)"
  (exec 3<>"$lonely")
  finish "$name"
fi
rm -f "$lonely"

# Another user's FIFO (with its reader) and file in the shared folder, with
# the kernel's protections on: refused, as a creating open is refused.
name="M's FIFO in the shared folder, fs.protected_fifos"
if knob /proc/sys/fs/protected_fifos 1; then
  fifo="$shared/m.pipe"
  mkfifo -m 622 "$fifo"
  chown $M:$M "$fifo"
  fifo_reader M "$fifo" "$E2E_TMP/m.got"
  if start_as V "$E2E_TMP/work"; then
    save_to "$fifo"
    e2e_barrier
    e2e_check "$name: stderr" "$(fail_save "$fifo")" "$(cat "$E2E_TMP/err")"
    finish "$name"
  fi
  kill "$READER"
  wait "$READER" 2>/dev/null
  e2e_check "$name: M's reader got nothing" "0" "$(stat -c %s "$E2E_TMP/m.got")"
  rm -f "$fifo"
  knobs_back
else
  echo "skip $name: it cannot be set here"
fi
name="M's file in the shared folder, fs.protected_regular"
if knob /proc/sys/fs/protected_regular 1; then
  old_text >"$shared/m.ppm"
  chown $M:$M "$shared/m.ppm"
  chmod 666 "$shared/m.ppm"
  before_folder="$(entries "$shared")"
  if start_as V "$E2E_TMP/work"; then
    save_to "$shared/m.ppm"
    e2e_barrier
    e2e_check "$name: stderr" "$(fail_save "$shared/m.ppm")" "$(cat "$E2E_TMP/err")"
    e2e_check "$name: old file kept" "yes" "$(old_text | cmp -s - "$shared/m.ppm" && echo yes)"
    e2e_check "$name: nothing left in the folder" "$before_folder" "$(entries "$shared")"
    finish "$name"
  fi
  rm -f "$shared/m.ppm"
  knobs_back
else
  echo "skip $name: it cannot be set here"
fi

# The program's own standard output or error, a log file, named as a target
# (through /proc/self/fd as /dev/stdout is, or by its own name): the picture
# is written through the stream, after what it holds; the log stays the file
# the program writes to.
ppm_size="$(stat -c %s "$ref")"
for target in /dev/stdout "$E2E_TMP/out" /dev/stderr; do
  name="saving to $target"
  start_as root "$E2E_TMP/work" || continue
  stream="$E2E_TMP/out"
  [ "$target" = /dev/stderr ] && stream="$E2E_TMP/err"
  ino="$(stat -c %i "$stream")"
  size="$(stat -c %s "$stream")"
  save_to "$target"
  if [ "$stream" = "$E2E_TMP/err" ]; then
    e2e_barrier
  else
    # The help line now follows the picture on the same line.
    xdotool windowfocus --sync "$WID"
    xdotool key --clearmodifiers ctrl+h
    for i in $(seq 200); do
      [ "$(stat -c %s "$stream")" -ge $((size + ppm_size + 19)) ] && break
      sleep 0.05
    done
  fi
  e2e_check "$name: the same log file" "$ino" "$(stat -c %i "$stream")"
  e2e_check "$name: the picture after what it held" "yes" \
    "$(tail -c +$((size + 1)) "$stream" | head -c "$ppm_size" | cmp -s - "$ref" && echo yes)"
  if [ "$stream" = "$E2E_TMP/err" ]; then
    e2e_check "$name: nothing else on stderr" "$ppm_size" "$(stat -c %s "$stream")"
  else
    e2e_check "$name: the report after it" "Help slot selected" "$(tail -c 19 "$stream")"
    e2e_check "$name: stderr" "" "$(cat "$E2E_TMP/err")"
  fi
  finish "$name"
done

# A folder deeper than PATH_MAX, where the program was started and the
# file is named relative to it.
name="a folder deeper than PATH_MAX"
mkdir "$E2E_TMP/deep"
cd "$E2E_TMP/deep" || exit 1
long="$(printf 'd%.0s' $(seq 200))"
for i in $(seq 25); do
  mkdir "$long" && cd "$long" || exit 1
done
cp "$data" line.dat
old_text >pic.ppm
# The file dialog would start in the folder it remembers from the last run.
rm -f "$XDG_CONFIG_HOME/QtProject.conf"
wrapper root "" "$jobs"
if e2e_start line.dat; then
  save_to pic.ppm
  e2e_barrier
  e2e_check "$name: stderr" "" "$(cat "$E2E_TMP/err")"
  e2e_check "$name: the picture" "yes" "$(same_picture pic.ppm)"
  e2e_check "$name: nothing else in the folder" "line.dat pic.ppm" "$(ls -A | line)"
  finish "$name"
else
  e2e_check "$name: started" yes no
fi
cd "$E2E_TMP" || exit 1

# An append-only folder (chattr +a) on a small ext4 disk: files may be made
# there but never removed. A file in it is written in place, a new one made
# directly; nothing else is left there. Where a save fails, what cannot be
# removed is named.
ao="$E2E_TMP/ao"
mkdir "$ao"
if truncate -s 8M "$E2E_TMP/ao.img" && mke2fs -q -F -t ext4 "$E2E_TMP/ao.img" >/dev/null 2>&1 \
    && mount -o loop "$E2E_TMP/ao.img" "$ao" 2>/dev/null; then
  mkdir "$ao/a"
  old_text >"$ao/a/pic.ppm"
  if chattr +a "$ao/a"; then
    appendonly=yes
  else
    umount "$ao"
  fi
fi
if [ "$appendonly" = yes ]; then
  name="an append-only folder"
  if start_as root "$ao/a"; then
    save_to "$ao/a/pic.ppm"
    save_to "$ao/a/new.ppm"
    e2e_barrier
    e2e_check "$name: stderr" "" "$(cat "$E2E_TMP/err")"
    e2e_check "$name: the pictures" "yes yes" "$( (same_picture "$ao/a/pic.ppm"; same_picture "$ao/a/new.ppm") | line)"
    e2e_check "$name: nothing else in the folder" "new.ppm pic.ppm" "$(entries "$ao/a")"
    e2e_check "$name: nothing left in TMPDIR" "" "$(entries "$jobs")"
    finish "$name"
  fi
  name="a link to nothing in an append-only folder, under a file-size limit"
  ln -s "$ao/a/made.ppm" "$E2E_TMP/work/made.ppm"
  if start_as root "$E2E_TMP/work" "ulimit -f 100"; then
    save_to "$E2E_TMP/work/made.ppm"
    e2e_barrier
    e2e_check "$name: stderr" "$(fail_save "$E2E_TMP/work/made.ppm"), and could not remove $ao/a/made.ppm" \
      "$(cat "$E2E_TMP/err")"
    e2e_check "$name: what is left there" "0" "$(stat -c %s "$ao/a/made.ppm")"
    e2e_check "$name: nothing else in the folder" "made.ppm new.ppm pic.ppm" "$(entries "$ao/a")"
    finish "$name"
  fi
  rm -f "$E2E_TMP/work/made.ppm"
else
  echo "skip the append-only folder: no ext4 disk with chattr +a can be made here"
fi
e2e_done
