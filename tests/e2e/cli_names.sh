#!/usr/bin/env bash
# kiv-convert's names and texts on a real file system: a backslash is part of a
# POSIX name, and each refusal says which file it was on and the system's reason:
# batch lines, a symbolic link loop, a FIFO, names too long, times with too many
# decimals, and "cancelled" under -q; JSON names that are not UTF-8. Also what a batch
# line says it made.
# $1 = the Windows build directory, $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_names "$1" "$2" sox
sox -n -r 22050 -c 1 -b 16 tone.wav synth 2 sine 300 gain -3 2>/dev/null || { echo "sox cannot make the input"; exit 1; }
"$convert" tone.wav alone.dmc

# A backslash is a character of a POSIX name: the output goes inside 'c\'.
mkdir 'c\'
"$convert" --output-dir='c\' tone.wav 2>err.txt
check "--output-dir='c\\': the output inside it" cmp -s 'c\/tone.dmc' alone.dmc
check "--output-dir='c\\': nothing beside it" test ! -e 'c\tone.dmc'
check "--output-dir='c\\': its line" grep -qxF "tone.wav -> c\\/tone.dmc: $(size alone.dmc) bytes" err.txt
cp tone.wav 'a\b.wav'
mkdir out
"$convert" --output-dir=out 'a\b.wav' 2>/dev/null
check "an input named 'a\\b.wav' keeps its whole name" cmp -s 'out/a\b.dmc' alone.dmc
"$convert" --format=ca65 'a\b.wav' 'x\y.s'
check "an include named 'x\\y.s' takes the label of its whole name" grep -q '^x_y:' 'x\y.s'

# kiv-convert.exe: Windows names take both separators.
if [ -f "$convert_exe" ] && command -v wine >/dev/null; then
  mkdir win_a win_b sub
  cp tone.wav sub/kick.wav
  wine "$convert_exe" --output-dir='win_a\' tone.wav 2>/dev/null
  wine "$convert_exe" --output-dir='win_b/' 'sub\kick.wav' 2>/dev/null
  wine "$convert_exe" tone.wav 'sub\snare.s' 2>/dev/null
  check "kiv-convert.exe: a trailing backslash is the directory's" cmp -s win_a/tone.dmc alone.dmc
  check "kiv-convert.exe: 'sub\kick.wav' has the base name kick" cmp -s win_b/kick.dmc alone.dmc
  check "kiv-convert.exe: 'sub\snare.s' takes the label snare" grep -q '^snare:' sub/snare.s
else
  echo "FAIL: no kiv-convert.exe or no wine"
  failed=$((failed + 1))
fi

# What a batch line says it made: .dmc bytes, .wav samples, pieces by name.
samples=$("$convert" --info tone.wav | sed -n 's/^output samples: //p')
dmc=$(size alone.dmc)
"$convert" --format=wav --output-dir=out tone.wav 2>err.txt
check "a .wav output's line gives its samples" grep -qxF "tone.wav -> out/tone.wav: $samples samples" err.txt
"$convert" --split --output-dir=out tone.wav 2>err.txt
check "a split's line names the pieces" grep -qxF "tone.wav -> out/tone.000.dmc .. out/tone.002.dmc: $dmc bytes in 3 pieces" err.txt

# Batch failure lines: the file each failed on and the system's reason.
mkfifo fifo.wav
ln -s loop_b.wav loop_a.wav
ln -s loop_a.wav loop_b.wav
mkdir loops
ln -s second.dmc loops/first.dmc
ln -s first.dmc loops/second.dmc
cp tone.wav first.wav
"$convert" -j 2 --output-dir=loops fifo.wav missing.wav loop_a.wav first.wav 2>err.txt
check "a batch with failures: exit 1" test $? -eq 1
check "a FIFO input: not a regular file" grep -qxF "fifo.wav: cannot open file (not a regular file)" err.txt
check "a missing input: the system's reason" grep -qxF "missing.wav: cannot open file (No such file or directory)" err.txt
check "an input in a link loop: the system's reason" \
  grep -qxF "loop_a.wav: cannot open file (Too many levels of symbolic links)" err.txt
check "an output in a link loop: the output and the system's reason" \
  grep -qxF "first.wav -> loops/first.dmc: cannot create file (Too many levels of symbolic links)" err.txt
"$convert" fifo.wav o.dmc 2>err.txt
check "a FIFO input alone: not a regular file" grep -qxF "kiv-convert: fifo.wav: cannot open file (not a regular file)" err.txt
"$convert" tone.wav loops/first.dmc 2>err.txt
check "an output in a link loop alone: not 'to nowhere'" \
  grep -qxF "kiv-convert: loops/first.dmc: cannot create file (Too many levels of symbolic links)" err.txt
ln -s nowhere/x.dmc dangling.dmc
"$convert" tone.wav dangling.dmc 2>err.txt
check "a link to nowhere says so" grep -qxF "kiv-convert: dangling.dmc: cannot create file (a symbolic link to nowhere)" err.txt
# A directory that a user may not write to (a user other than root, when there is one).
mkdir locked
chmod 555 locked
as_nobody() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$@"; }
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1 &&
  as_nobody "$convert" --version >/dev/null 2>&1; then
  as_nobody "$convert" --output-dir=locked tone.wav 2>err.txt
  check "an output dir the user cannot write: the output and the reason" \
    grep -qxF "tone.wav -> locked/tone.dmc: cannot create file (Permission denied)" err.txt
elif [ "$(id -u)" -ne 0 ]; then
  "$convert" --output-dir=locked tone.wav 2>err.txt
  check "an output dir the user cannot write: the output and the reason" \
    grep -qxF "tone.wav -> locked/tone.dmc: cannot create file (Permission denied)" err.txt
else
  echo "note: no other user can run $convert here: the permission line is not checked"
fi

# Names longer than the system takes. deep_dir N: a directory whose name has N characters.
deep_dir() {
  local dir=$work
  for _ in $(seq 16); do dir="$dir/$(printf 'd%.0s' $(seq 250))"; done
  dir="$dir/$(printf 'f%.0s' $(seq $(($1 - ${#dir} - 1))))"
  mkdir -p "$dir" && echo "$dir"
}
deep=$(deep_dir 4088)  # x.dmc fits, x.000.dmc does not
"$convert" --split tone.wav "$deep/x.dmc" 2>err.txt
check "--split with a piece name too long: exit 1" test $? -eq 1
check "--split with a piece name too long: names the output and why" \
  grep -qxF "kiv-convert: $deep/x.dmc: cannot create file (a piece's name would be too long)" err.txt
check "--split with a piece name too long: the input is not named" bash -c '! grep -q "tone.wav" err.txt'
lock_deep=$(deep_dir 4084)  # the pieces fit, the lock's name (x.dmc.kivlock) does not
"$convert" --split tone.wav "$lock_deep/x.dmc" 2>err.txt
check "--split with a lock name too long: names the output and why" \
  grep -qxF "kiv-convert: $lock_deep/x.dmc: cannot create file (path too long)" err.txt
"$convert" --output-dir="$deep/$(printf 'g%.0s' $(seq 20))" tone.wav 2>err.txt
check "a too-long --output-dir: exit 2" test $? -eq 2
check "a too-long --output-dir: says so, not 'not a directory'" grep -q "': path too long; nothing was written$" err.txt
"$convert" --output-dir=no_such_dir tone.wav 2>err.txt
check "a missing --output-dir: made, and said so first" \
  test "$(head -n1 err.txt)" = "kiv-convert: 'no_such_dir': made the directory, which did not exist"
: >a_file
"$convert" --output-dir=a_file tone.wav 2>err.txt
check "an --output-dir that is a file: not a directory" \
  grep -qxF "kiv-convert: 'a_file' is not a directory; nothing was written" err.txt

# Times: the limit of 9 decimals named.
"$convert" --start=0.1234567890 tone.wav o.dmc 2>err.txt
check "--start with 10 decimals: exit 2" test $? -eq 2
check "--start with 10 decimals: the limit named" \
  grep -qxF "kiv-convert: --start must be seconds with at most 9 decimals (0.123456789), not '0.1234567890'" err.txt
check "--start with 9 decimals converts" "$convert" --start=0.123456789 tone.wav o.dmc

# JSON names: a byte that is no UTF-8 character's is \udcXX, so that a Latin-1
# name and the same name in UTF-8 stay apart and each reads back to its bytes.
if command -v python3 >/dev/null; then
  cp tone.wav "$(printf 'caf\xe9.wav')"
  cp tone.wav "$(printf 'caf\xc3\xa9.wav')"
  cp tone.wav "$(printf 'x\xed\xb3\xa9.wav')"
  "$convert" --info --json ./caf*.wav ./x*.wav >info.json
  check "JSON names: each name reads back to its own bytes" python3 - info.json <<'PY'
import json, os, sys
names = [json.loads(line)["input"] for line in open(sys.argv[1], encoding="utf-8", errors="surrogatepass")]
on_disk = sorted(b"./" + n for n in os.listdir(b".") if n.startswith((b"caf", b"x\xed")))
back = sorted(os.fsencode(n) for n in names)
assert len(set(names)) == 3, names
assert back == on_disk, (back, on_disk)
PY
fi

# -q hides the bar, not the cancel: Ctrl+C once the temporary file exists.
sox -n -r 8000 -c 1 -b 16 long.wav synth 20 sine 100 2>/dev/null
for mode in single batch; do
  mkdir "q_$mode"
  (
    cd "q_$mode" || exit 1
    if [ $mode = single ]; then
      "$convert" -q --format=wav --pitch=-240 --decode=0 ../long.wav long.wav 2>../err.txt &
    else
      "$convert" -q --format=wav --pitch=-240 --decode=0 --output-dir=. ../long.wav 2>../err.txt &
    fi
    pid=$!
    interrupt_once_started "$pid" 2000 0.01
    wait "$pid"
    echo $? >../status.txt
  )
  check "-q, $mode: Ctrl+C gives 130" test "$(cat status.txt)" -eq 130
  check "-q, $mode: still says cancelled" grep -qxF "kiv-convert: cancelled" err.txt
done

finish cli_names
