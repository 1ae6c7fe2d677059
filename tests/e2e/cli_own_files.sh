#!/usr/bin/env bash
# kiv-convert changes no file that is not its job's own, on real files: batch
# outputs that are links to inputs, closed standard descriptors, the split's sweep
# of old pieces, lock files that are links, crafted journals, a closed pipe on
# stderr and temporaries a kill leaves. $1 = the Windows build directory, $2 = the
# native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_own_files "$1" "$2"
trap 'umount "$work/tmpfs" 2>/dev/null; rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0

mkdir in
for n in 1 2 3 4; do
  sox -n -r 22050 -c 1 -b 16 "in/t$n.wav" synth 0.$n sine $((300 * n)) 2>/dev/null ||
    { echo "sox cannot make the inputs"; exit 1; }
done
cp -r in in_orig
inputs_kept() { diff -r in in_orig >/dev/null; }

# A batch output that is a link to another input, or a hard link of one, or two
# outputs that are one file: refused before anything is written.
rm -rf out && mkdir out
ln -s ../in/t2.wav out/t1.wav
"$convert" -q -j1 --format=wav in/t1.wav in/t2.wav --output-dir=out 2>err.txt
check "batch output linked to another input: exit 2" test $? -eq 2
check "batch output linked to another input: the message" grep -qxF \
  "kiv-convert: 'out/t1.wav' would replace the input 'in/t2.wav'; nothing was written" err.txt
check "batch output linked to another input: the input kept" inputs_kept
check "batch output linked to another input: nothing written" test "$(ls out)" = t1.wav
rm -rf out && mkdir out
ln in/t2.wav out/t1.wav
"$convert" -q -j1 --format=wav in/t1.wav in/t2.wav --output-dir=out 2>err.txt
check "batch output a hard link of another input: exit 2" test $? -eq 2
check "batch output a hard link of another input: the input kept" inputs_kept
rm -rf out && mkdir out
printf 'keep' >out/t1.dmc
ln -s t1.dmc out/t2.dmc
"$convert" -q -j1 in/t1.wav in/t2.wav --output-dir=out 2>err.txt
check "two batch outputs that are one file: exit 2" test $? -eq 2
check "two batch outputs that are one file: the message" grep -qxF \
  "kiv-convert: 'in/t1.wav' and 'in/t2.wav' would both write 'out/t2.dmc'; nothing was written" err.txt
check "two batch outputs that are one file: nothing written" test "$(cat out/t1.dmc)" = keep

# --split's sweep of old pieces past the new set's end takes only what can be a
# piece: not the input under a piece's name (long or short), not a file longer
# than a piece; an old set's piece still goes.
rm -rf s && mkdir s
sox -n -r 44100 -c 1 -b 16 s/tiny.wav synth 0.02 sine 300 2>/dev/null
cp in/t4.wav s/x.003.wav
cp s/tiny.wav s/y.002.wav
cp in/t4.wav s/x_orig.wav
head -c 5000 /dev/urandom >s/z.005.dmc
cp s/z.005.dmc s/z_orig.dmc
(
  cd s || exit 1
  "$convert" -q --split --format=dmc x.003.wav x.wav 2>../err_x.txt
  echo $? >../status_x.txt
  "$convert" -q --split --format=dmc y.002.wav y.wav 2>../err_y.txt
  echo $? >../status_y.txt
  printf 'old piece' >z.004.dmc
  "$convert" -q --split ../in/t1.wav z.dmc
)
check "an input named as an old piece: converted" test "$(cat status_x.txt) $(cat status_y.txt)" = "0 0"
check "an input named as an old piece: kept" cmp -s s/x.003.wav s/x_orig.wav
check "a short input named as an old piece: kept" cmp -s s/y.002.wav s/tiny.wav
check "an input named as an old piece: the new set made" test -s s/x.000.wav -a -s s/y.000.wav
check "a file longer than a piece under an old piece's name: kept" cmp -s s/z.005.dmc s/z_orig.dmc
check "an old set's piece: swept" test ! -e s/z.004.dmc
check "the sweep: no temporary or backup file left" bash -c "cd s && ! compgen -G 'KI[VB]*' >/dev/null"

# A set's lock file that is a symbolic link is refused, not followed: no file made
# where it leads, the link left as it is; --info takes no lock where there is
# nothing to repair. Also as a user who is not root, in a directory all may
# write, where another user planted the link.
lock_link_round() { # label run...: run is kiv-convert or a wrapper that runs it as another user
  local label=$1 status
  shift
  rm -rf l && mkdir -m 777 l l/d l/victim
  printf 'theirs' >l/victim/theirs
  ln -s ../victim/made l/d/s.dmc.kivlock
  ln -s ../victim/theirs l/d/t.dmc.kivlock
  "$@" --info l/d/s.dmc >/dev/null 2>&1
  "$@" -q --split in/t1.wav l/d/s.dmc 2>err.txt
  status=$?
  "$@" -q in/t1.wav l/d/s.dmc 2>/dev/null
  "$@" -q --split in/t1.wav l/d/t.dmc 2>/dev/null
  check "$label: the split refused" test "$status" -eq 1
  check "$label: said so" grep -qF "kiv-convert: l/d/s.dmc: cannot create file" err.txt
  check "$label: no file made where the link leads" test ! -e l/victim/made
  check "$label: the file a link leads to untouched" test "$(cat l/victim/theirs)" = theirs
  check "$label: the links left" test -L l/d/s.dmc.kivlock -a -L l/d/t.dmc.kivlock
}
lock_link_round "lock file a link" "$convert"
chmod 755 "$work"
lock_link_round "lock file a link, as nobody" setpriv --reuid=65534 --regid=65534 --clear-groups "$convert"
# --info where a lone lock file is a link: nothing made, no failure of a repair.
"$convert" --info in/t1.wav >/dev/null 2>&1
ln -s ../l/victim/made in/t1.wav.kivlock
"$convert" --info in/t1.wav >/dev/null 2>err.txt
check "--info beside a lone lock link: described" test $? -eq 0
check "--info beside a lone lock link: nothing made" test ! -e l/victim/made
rm in/t1.wav.kivlock

# Crafted journals act on no file the program did not make: a journal names a
# temporary or backup file by the exact form the program makes and by its
# identity, and is honoured beside .dmc outputs only. Each case names a user's
# file with its real identity but for the one rule that keeps it.
field() { printf '%d:%s ' "${#1}" "$1"; }
journal() { # file lines...: each line "KIND INDEX DEST TEMP BACKUP NEW_ID OLD_ID PLACEHOLDER_ID"
  local out=$1 line
  shift
  {
    printf 'kiv-convert piece set journal\n'
    for line in "$@"; do
      # shellcheck disable=SC2086
      set -- $line
      printf '%s %s ' "$1" "$2"
      field "$3"
      field "${4#-}"
      field "${5#-}"
      printf '%s %s %s \n' "$6" "$7" "$8"
    done
  } >"$out"
}
id_of() { stat -c '%d.%i' "$1"; }
j="$work/j"
journal_round() { # label expected-kept-file command...
  local label=$1 kept=$2
  shift 2
  "$@" >/dev/null 2>&1
  check "$label: kept" test "$(cat "$kept" 2>/dev/null)" = mine
  local pieces
  pieces=$(find j -maxdepth 1 -name 'out.00[0-9].*' | wc -l)
  [[ "$kept" =~ /out\.00[0-9]\. ]] && pieces=$((pieces - 1))
  check "$label: no file renamed onto a piece" test "$pieces" -eq 0
}
rm -rf j && mkdir j
echo mine >j/kibble.tmp
journal j/out.dmc.kivjournal "P 0 $j/out.000.dmc $j/kibble.tmp - $(id_of j/kibble.tmp) 0.0 0.0"
journal_round "a user's kibble.tmp as a new piece" j/kibble.tmp "$convert" -q in/t1.wav j/out.dmc
rm -rf j && mkdir j
echo mine >j/kibble.tmp
journal j/out.dmc.kivjournal "P 0 $j/out.000.dmc - $j/kibble.tmp 0.0 $(id_of j/kibble.tmp) 0.0"
journal_round "a user's kibble.tmp as an old piece's backup" j/kibble.tmp "$convert" -q in/t1.wav j/out.dmc
rm -rf j && mkdir j
echo mine >j/KIVmydata.tmp
journal j/out.dmc.kivjournal "P 0 $j/out.000.dmc $j/KIVmydata.tmp - 0.0 0.0 0.0"
journal_round "a user's KIVmydata.tmp, not the file the journal knows" j/KIVmydata.tmp "$convert" -q in/t1.wav j/out.dmc
rm -rf j && mkdir j
echo mine >j/out.000.dmc
journal j/out.dmc.kivjournal "P 0 $j/out.000.dmc $j/KIVabcdef.tmp - 0.0 0.0 0.0"
journal_round "a user's out.000.dmc by a run without --split" j/out.000.dmc "$convert" -q in/t1.wav j/out.dmc
rm -rf j && mkdir j
echo mine >j/out.000.wav
journal j/out.wav.kivjournal "P 0 $j/out.000.wav $j/KIVabcdef.tmp - $(id_of j/out.000.wav) 0.0 0.0"
journal_round "a journal beside a .wav output" j/out.000.wav "$convert" -q --format=wav in/t1.wav j/out.wav
check "a journal beside a .wav output: left as it is" test -e j/out.wav.kivjournal
rm -rf j && mkdir j
echo mine >j/song.000.wav
journal j/song.wav.kivjournal "P 0 $j/song.000.wav $j/KIVabcdef.tmp - $(id_of j/song.000.wav) 0.0 0.0"
journal_round "--info on the input a journal names" j/song.000.wav "$convert" --info j/song.000.wav

# A journal past the bounds of one the program writes (more lines than a set has
# names, a name longer than a path) is refused with a text: removed, not acted on,
# no lock left, and the run goes on.
bounded_round() { # label journal-maker
  rm -rf j && mkdir j
  "$2" >j/s.dmc.kivjournal
  "$convert" -q --split in/t1.wav j/s.dmc 2>err.txt
  check "$1: the split runs" test $? -eq 0
  check "$1: said so" grep -qF \
    "kiv-convert: j/s.dmc: the journal of its pieces was not one kiv-convert writes" err.txt
  check "$1: the new set, nothing else" test "$(ls j)" = s.000.dmc
}
repeated_lines() {
  printf 'kiv-convert piece set journal\n'
  local dest="$j/s.000.dmc"
  for _ in $(seq 3000); do printf 'S 0 %d:%s 0: 0: 0.0 0.0 0.0 \n' "${#dest}" "$dest"; done
}
long_name() {
  local name
  name="$j/$(printf 'n%.0s' {1..5000})"
  printf 'kiv-convert piece set journal\nS 0 %d:%s 0: 0: 0.0 0.0 0.0 \n' "${#name}" "$name"
}
bounded_round "a journal of 3000 lines for one name" repeated_lines
bounded_round "a journal with a name past a path's length" long_name

# SIGKILL while a split writes its pieces, before any journal: the split listed
# each temporary file before it had its name, so the next look at that output
# (--info, or another run onto it) leaves none. On the work folder's file system
# and on a tmpfs.
sox -n -r 44100 -c 1 -b 16 long.wav synth 60 sine 200-2400 2>/dev/null
killed_split_round() { # label dir next...
  local label=$1 dir=$2 pid
  shift 2
  rm -rf "${dir:?}"/* && mkdir -p "$dir/d"
  "$convert" -q --split --encoder=trellis long.wav "$dir/d/s.dmc" 2>/dev/null &
  pid=$!
  for _ in $(seq 4000); do
    [ "$(find "$dir/d" -name 'KIV*' | wc -l)" -ge 3 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  check "$label: killed among its pieces" test "$(find "$dir/d" -name 'KIV*' | wc -l)" -ge 3
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  "$@" "$dir/d/s.dmc" >/dev/null 2>&1
  check "$label: no temporary file left" bash -c "! compgen -G '$dir/d/KI[VB]*' >/dev/null"
  check "$label: no list or lock left" bash -c "! compgen -G '$dir/d/s.dmc.kiv*' >/dev/null"
}
# A kill at each moment a temporary file gets its name (strace kills the process as
# it enters the k-th linkat): the file was listed before, so the next look leaves
# the old set whole and nothing else, whichever file it was (a new piece, an old
# piece's placeholder, the journal's own file).
sox -n -r 44100 -c 1 -b 16 three.wav synth 2.5 sine 300-2400 2>/dev/null
sox -n -r 44100 -c 1 -b 16 five.wav synth 4.5 sine 200-900 2>/dev/null
rm -rf old_set && mkdir old_set
"$convert" -q --split five.wav old_set/s.dmc
links=0
for k in $(seq 12); do
  rm -rf k && mkdir k && cp old_set/* k/
  status=$( (strace -f -qq -o /dev/null -e trace=linkat -e "inject=linkat:signal=KILL:when=$k" \
    "$convert" -q --split three.wav k/s.dmc 2>/dev/null; echo $?) 2>/dev/null)
  [ "$status" -eq 137 ] || break
  links=$k
  "$convert" --info k/s.dmc >/dev/null 2>&1
  check "killed at link $k: the old set whole" diff -r old_set k
done
check "killed at each link: a kill fell on every file named (nine)" test "$links" -ge 9

# The same for a bank set (its include and images): killed as it enters its k-th
# linkat (each file it names) or its k-th write (each temporary being filled), then
# --info or another bank write onto it leaves one whole set and nothing else.
bank=(--fit --bank-size=4096)
rm -rf old_bank new_bank && mkdir old_bank new_bank
"$convert" -q "${bank[@]}" in/t1.wav in/t2.wav in/t3.wav in/t4.wav three.wav --bank=old_bank/k.s
"$convert" -q "${bank[@]}" in/t4.wav in/t2.wav --bank=new_bank/k.s
check "a bank set of an include and three images to kill into" test "$(ls old_bank | wc -l)" -eq 4
bank_killed_at() { # syscall k: a bank write onto a copy of old_bank in k/, killed at its k-th syscall; prints its status
  rm -rf k && mkdir k && cp old_bank/* k/
  (strace -f -qq -o /dev/null -e trace="$1" -e "inject=$1:signal=KILL:when=$2" \
    "$convert" -q "${bank[@]}" in/t1.wav in/t2.wav --bank=k/k.s 2>/dev/null; echo $?) 2>/dev/null
}
for syscall in linkat write; do
  kills=0 left=0
  for k in $(seq 60); do
    [ "$(bank_killed_at "$syscall" "$k")" -eq 137 ] || break
    kills=$k
    compgen -G 'k/KI[VB]*' >/dev/null && left=$((left + 1))
    if [ $((k % 2)) -eq 1 ]; then
      "$convert" --info k/k.s >/dev/null 2>&1
      check "bank killed at $syscall $k, then --info: the old set whole, nothing else" diff -r old_bank k
    else
      "$convert" -q "${bank[@]}" in/t4.wav in/t2.wav --bank=k/k.s 2>/dev/null
      check "bank killed at $syscall $k, then a bank write: its set alone" diff -r new_bank k
    fi
  done
  echo "bank set killed at each $syscall: $kills kills, $left left temporaries for the next look"
  check "bank killed at each $syscall: kills fell among its files" test "$kills" -ge 6
  check "bank killed at each $syscall: kills left temporaries to remove" test "$left" -gt 0
done

mkdir -p k
killed_split_round "SIGKILL in a split, then --info" k "$convert" --info
killed_split_round "SIGKILL in a split, then a run onto it" k "$convert" -q in/t1.wav
mkdir -p tmpfs
if mount -t tmpfs -o size=16m tmpfs tmpfs 2>/dev/null; then
  killed_split_round "SIGKILL in a split on a tmpfs, then --info" tmpfs "$convert" --info
  umount tmpfs
else
  echo "no tmpfs: mounting one needs root; the tmpfs round is left out"
fi

# Closed standard descriptors: the null device takes their numbers, so no file of
# the job does and no line for stderr lands in an output. A long rendering holds
# its temporary file open while its descriptors are looked at.
sox -n -r 8000 -c 1 -b 16 slow.wav synth 30 sine 200 2>/dev/null
slow=(--format=wav --pitch=-240 --decode=0)
descriptors_null() { # pid: 0 when fds 0, 1 and 2 of pid are the null device
  local fd
  for fd in 0 1 2; do [ "$(readlink "/proc/$1/fd/$fd")" = /dev/null ] || return 1; done
}
for mode in single batch; do
  rm -rf d && mkdir d
  if [ "$mode" = single ]; then
    "$convert" "${slow[@]}" slow.wav d/slow.wav <&- >&- 2>&- &
  else
    "$convert" "${slow[@]}" -j 2 slow.wav in/t1.wav --output-dir=d <&- >&- 2>&- &
  fi
  pid=$!
  for _ in $(seq 2000); do compgen -G "d/KIV*" >/dev/null && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.005; done
  check "closed descriptors, $mode: the null device on 0, 1 and 2" descriptors_null "$pid"
  kill -INT "$pid" 2>/dev/null
  wait "$pid"
done
mkdir many many_ref
for n in $(seq 20); do
  sox -n -r 22050 -c 1 -b 16 "many/m$n.wav" synth 0.$((n % 9 + 1)) sine $((100 * n)) 2>/dev/null
done
"$convert" -q -j 4 many/*.wav --output-dir=many_ref 2>/dev/null
corrupted=0
for _ in 1 2 3 4 5; do
  rm -rf many_out && mkdir many_out
  "$convert" -j 16 many/*.wav --output-dir=many_out 2>&-
  for f in many_ref/*; do cmp -s "$f" "many_out/$(basename "$f")" || corrupted=$((corrupted + 1)); done
done
check "a batch with stderr closed: every output whole, five times over" test "$corrupted" -eq 0

# stderr a pipe whose reader is gone: the batch goes on, every file converted and
# no temporary left; the status is the batch's own, not SIGPIPE's.
closed_pipe_stderr() { # command...: runs it with stderr a pipe with no reader; prints its status
  python3 -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
print(subprocess.call(sys.argv[1:], stderr=w))' "$@"
}
rm -rf many_out && mkdir many_out
status=$(closed_pipe_stderr "$convert" -j 4 many/*.wav missing.wav --output-dir=many_out)
check "stderr a closed pipe: the batch's status 1" test "$status" -eq 1
check "stderr a closed pipe: every file converted" diff -r many_ref many_out
check "stderr a closed pipe: no temporary file" bash -c "cd many_out && ! compgen -G 'KIV*' >/dev/null"
status=$(closed_pipe_stderr "$convert" missing.wav x.dmc)
check "stderr a closed pipe, single file: status 1" test "$status" -eq 1
rm -rf many_out && mkdir many_out
"$convert" -j 4 many/*.wav --output-dir=many_out 2>&1 | head -1 >/dev/null
check "stderr into head -1: status 0" test "${PIPESTATUS[0]}" -eq 0
check "stderr into head -1: every file converted" diff -r many_ref many_out

finish cli_own_files
