#!/usr/bin/env bash
# kiv-convert's search encoders and ROM output end to end on real files: the same
# bits on every run and under Wine, padded lengths, pieces that join up into the
# stream, a set of pieces replaced whole or not at all, Ctrl+C in the middle of a
# split. $1 = the Windows build directory, $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_rom "$1" "$2"
differ() { ! cmp -s "$1" "$2"; }
playable() { local n; n=$(size "$1"); [ $((n % 16)) -eq 1 ] && [ "$n" -le 4081 ]; }

sox -n -r 44100 -c 1 -b 16 mono.wav synth 3 sine 300-2400 sine 440 tremolo 5 60 gain -n -3 2>/dev/null ||
  { echo "sox cannot make the input"; exit 1; }
sox -R -n -r 22050 -c 2 -b 16 stereo.wav synth 2 pinknoise lowpass 3000 gain -n -6 2>/dev/null

# The trellis encoder: reproducible, the greedy one the default.
"$convert" mono.wav greedy.dmc
"$convert" --encoder=greedy mono.wav greedy_named.dmc
check "--encoder=greedy is the default output" cmp -s greedy.dmc greedy_named.dmc
"$convert" --encoder=trellis mono.wav trellis.dmc
"$convert" --encoder trellis mono.wav trellis_again.dmc
check "trellis: the same bytes on every run" cmp -s trellis.dmc trellis_again.dmc
check "trellis: the stream length of greedy" test "$(size trellis.dmc)" -eq "$(size greedy.dmc)"
check "trellis: other bytes than greedy" differ trellis.dmc greedy.dmc
"$convert" --encoder=trellis --bit-reverse --amp=180 --high=6 stereo.wav trellis_stereo.dmc
check "trellis with settings writes a stream" test -s trellis_stereo.dmc
"$convert" --encoder=heard mono.wav heard.dmc
"$convert" --encoder heard mono.wav heard_again.dmc
check "heard: the same bytes on every run" cmp -s heard.dmc heard_again.dmc
check "heard: the stream length of greedy" test "$(size heard.dmc)" -eq "$(size greedy.dmc)"
check "heard: other bytes than the trellis" differ heard.dmc trellis.dmc
"$convert" --encoder=heard --encode=3 --decode=3 --end-level=30 --pad stereo.wav heard_stereo.dmc
check "heard with settings writes a padded stream" test $(($(size heard_stereo.dmc) % 16)) -eq 1

# Padding.
"$convert" --pad mono.wav padded.dmc
check "--pad: 16n + 1 bytes" test $(($(size padded.dmc) % 16)) -eq 1
check "--pad: less than 16 bytes more" test $(($(size padded.dmc) - $(size greedy.dmc))) -lt 16
check "--pad: the stream first" cmp -s <(head -c "$(size greedy.dmc)" padded.dmc) greedy.dmc
"$convert" --pad mono.wav padded.wav
"$convert" mono.wav plain.wav
check "--pad .wav: longer than without" test "$(size padded.wav)" -gt "$(size plain.wav)"
check "--pad .wav: as long as --info says" test "$(soxi -s padded.wav)" = \
  "$("$convert" --info --pad mono.wav | sed -n 's/^padded output samples: //p')"

# Pieces.
"$convert" --split mono.wav song.dmc
pieces=$(compgen -G "song.*.dmc" | wc -l)
check "--split: the pieces --info counts" test "$pieces" = \
  "$("$convert" --info --split mono.wav | sed -n 's/^pieces: //p')"
check "--split: no unsplit file" test ! -e song.dmc
check "--split: full pieces of 4081 bytes" test "$(size song.000.dmc)" -eq 4081
check "--split: back to back they are the stream" cmp -s <(cat song.0*.dmc) greedy.dmc
"$convert" --split --pad --encoder=trellis mono.wav rom.dmc
last=$(compgen -G "rom.*.dmc" | sort | tail -1)
all_playable() { for f in "$@"; do playable "$f" || return 1; done; }
# shellcheck disable=SC2046
check "--split --pad: every piece playable" all_playable $(compgen -G "rom.*.dmc")
check "--split --pad: the last piece as --info says" test "$(size "$last")" = \
  "$("$convert" --info --split --pad mono.wav | sed -n 's/^last piece bytes: //p')"
check "--split --pad: the trellis stream first" cmp -s <(cat rom.0*.dmc | head -c "$(size trellis.dmc)") trellis.dmc
"$convert" --split mono.wav split.wav
check "--split .wav: one file, as without --split" cmp -s split.wav plain.wav
check "no temporary or backup file left" no_leftovers

# A set of pieces replaced whole: a longer old set loses its extra pieces, other
# files stay.
for i in 0 1 2 3 4 5 6 7 8 9; do printf 'old%d' "$i" >"set.00$i.dmc"; done
printf 'keep' >set.dmc
printf 'old' >set.012.dmc
printf 'old' >set.999.dmc
"$convert" --split mono.wav set.dmc
check "replaced set: the new pieces" cmp -s <(cat set.00[0-9].dmc) greedy.dmc
check "replaced set: no old piece past the new ones" test ! -e "set.00$pieces.dmc"
check "replaced set: the unsplit name kept" test "$(cat set.dmc)" = keep
check "replaced set: old pieces past a gap removed" test ! -e set.012.dmc -a ! -e set.999.dmc

# A piece name taken by a directory: nothing changes.
for i in 0 1; do printf 'old%d' "$i" >"dir.00$i.dmc"; done
mkdir dir.002.dmc
"$convert" --split mono.wav dir.dmc 2>err.txt
check "directory in the set: exit 1" test $? -eq 1
check "directory in the set: cannot write file" grep -qxF "kiv-convert: dir.002.dmc: cannot write file (a directory)" err.txt
check "directory in the set: old pieces kept" test "$(cat dir.000.dmc)$(cat dir.001.dmc)" = old0old1
check "directory in the set: nothing left over" no_leftovers

# Too many pieces: refused before any file.
sox -n -r 1000 -c 1 -b 16 tiny_rate.wav synth 60 sine 100 2>/dev/null
"$convert" --split --pitch=-240 --encode=15 tiny_rate.wav many.dmc 2>err.txt
rc=$?
if [ "$("$convert" --info --split --pitch=-240 tiny_rate.wav | sed -n 's/^pieces: //p')" -gt 1000 ]; then
  check "too many pieces: exit 1" test "$rc" -eq 1
  check "too many pieces: the message" grep -qF "too many pieces" err.txt
  check "too many pieces: no file" bash -c '! compgen -G "many*" >/dev/null'
fi

# Ctrl+C while the pieces are written: the old set as it was.
sox -n -r 44100 -c 1 -b 16 long.wav synth 240 sine 200-900 2>/dev/null
for i in 0 1 2; do printf 'old%d' "$i" >"long.00$i.dmc"; done
"$convert" --split --encoder=trellis --pitch=-240 long.wav long.dmc 2>err.txt &
pid=$!
interrupt_once_started "$pid" 2000 0.005
wait "$pid"
rc=$?
check "Ctrl+C in a split: exit 130" test "$rc" -eq 130
check "Ctrl+C in a split: the old set" test "$(cat long.000.dmc)$(cat long.001.dmc)$(cat long.002.dmc)" = old0old1old2
check "Ctrl+C in a split: no new piece" test ! -e long.003.dmc
check "Ctrl+C in a split: nothing left over" no_leftovers

# The progress bar runs over all pieces.
script -qec "'$convert' --split --encoder=trellis mono.wav bar.dmc" /dev/null >bar.txt 2>&1
check "progress bar with --split" grep -q "100%" bar.txt

# kiv-convert.exe under Wine: the same bytes from a 32-bit build on another system.
if [ -f "$convert_exe" ] && command -v wine >/dev/null; then
  wine "$convert_exe" --encoder=trellis mono.wav win_trellis.dmc >/dev/null 2>&1
  check "kiv-convert.exe trellis: the native bytes" cmp -s win_trellis.dmc trellis.dmc
  wine "$convert_exe" --encoder=trellis --bit-reverse --amp=180 --high=6 stereo.wav win_trellis_stereo.dmc \
    >/dev/null 2>&1
  check "kiv-convert.exe trellis with settings: the native bytes" cmp -s win_trellis_stereo.dmc trellis_stereo.dmc
  wine "$convert_exe" --encoder=heard mono.wav win_heard.dmc >/dev/null 2>&1
  check "kiv-convert.exe heard: the native bytes" cmp -s win_heard.dmc heard.dmc
  wine "$convert_exe" --encoder=heard --encode=3 --decode=3 --end-level=30 --pad stereo.wav win_heard_stereo.dmc >/dev/null 2>&1
  check "kiv-convert.exe heard with settings: the native bytes" cmp -s win_heard_stereo.dmc heard_stereo.dmc
  wine "$convert_exe" --split --pad --encoder=trellis mono.wav win_rom.dmc >/dev/null 2>&1
  check "kiv-convert.exe pieces: the native pieces" cmp -s <(cat win_rom.0*.dmc) <(cat rom.0*.dmc)
  check "kiv-convert.exe pieces: as many" test "$(compgen -G "win_rom.*.dmc" | wc -l)" = \
    "$(compgen -G "rom.*.dmc" | wc -l)"
  "$convert" --encoder=trellis --pad mono.wav trellis_padded.wav
  wine "$convert_exe" --encoder=trellis --pad mono.wav win_trellis_padded.wav >/dev/null 2>&1
  check "kiv-convert.exe trellis .wav: the native rendering" cmp -s win_trellis_padded.wav trellis_padded.wav
  for i in 0 1 2 3 4 5 6; do printf 'old%d' "$i" >"win_set.00$i.dmc"; done
  wine "$convert_exe" --split mono.wav win_set.dmc >/dev/null 2>&1
  check "kiv-convert.exe replaced set: the new pieces" cmp -s <(cat win_set.00[0-9].dmc) greedy.dmc
  check "kiv-convert.exe replaced set: no old piece past the new ones" test ! -e "win_set.00$pieces.dmc"
  check "kiv-convert.exe leaves no temporary or backup file" no_leftovers
  wine "$convert_exe" --help >help.txt 2>&1
  check "kiv-convert.exe --help names --encoder" grep -qF -- "--encoder=ENCODER" help.txt
else
  echo "FAIL: no kiv-convert.exe or no wine"
  failed=$((failed + 1))
fi

finish cli_rom
