#!/usr/bin/env bash
# kiv.exe end to end under the Wine session's X display, driven with xdotool: the
# caption buttons' font, the open and save dialogs, sliders by mouse, wheel and keys,
# exports compared byte for byte with kiv-convert, the error box, preview sound
# against the engine, Space, cancelling, failures at the end of an export and while
# playing, closing, and the screenshots at both scales. $1 = the Windows build
# directory, $2 = the native one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
reference="$2/tests/cli/kiv-reference"
# shellcheck source=tests/e2e/kiv/lib.sh
source "$here/kiv/lib.sh"
kiv_script_start window-e2e "$1" "$2" "$reference"

sox -n -r 44100 -c 2 -b 16 tone.wav synth 1.3 sine 300-2400 sine 5000 tremolo 7 60 gain -3 2>/dev/null
sox -R -n -r 22050 -c 1 -b 16 drum.wav synth 0.25 pinknoise fade 0 0.25 0.2 gain -6 2>/dev/null
sox -n -r 44100 -c 1 -b 16 long.wav synth 120 sine 200-900 gain -4 2>/dev/null
# Exports of this one at -24 st outlast the probes that cancel or block them, even
# with the model rendering on every core.
sox -n -r 44100 -c 1 -b 16 slow.wav synth 1200 sine 200-900 gain -4 2>/dev/null
printf 'these are notes, not sound\r\n' >notes.txt
no_leftovers() { ! compgen -G "KIV*" >/dev/null && ! compgen -G "KIB*" >/dev/null; }
box_says() { # text: an error box comes up with it and is closed
  local got
  got=$(probe box 20000)
  [ "$got" = "$1" ] || { echo "box said '$got', expected '$1'"; return 1; }
  wait_for 15 no_dialogs
}
quiet() { local got; got=$(probe quiet); [ "$got" = none ] || { echo "unexpected box: $got"; return 1; }; }
glyph_is_play() { play_button_shot "$work/button.png" && same_image "$work/button.png" "$work/play_$SCALE.png"; }
glyph_is_stop() { play_button_shot "$work/button.png" && ! same_image "$work/button.png" "$work/play_$SCALE.png"; }
# kiv_same KIND OUT OPTIONS...: kiv-convert with the same settings writes the same bytes.
kiv_same() {
  local kind=$1 out=$2
  shift 2
  "$convert_tool" -q "$@" "$source_file" "$work/expected.$kind" || return 1
  cmp "$out" "$work/expected.$kind"
}

# Wine draws the caption buttons with Marlett; without it they read "0 1 r".
check "the caption buttons' font is there" eval '[ "$(probe font Marlett)" = Marlett ]'
check "kiv.exe starts" kiv_start
check "client area 182 x 298 at scale 1" test "$CW x $CH" = "182 x 298"
check "title KIV without a source" test "$(probe title)" = KIV
park_pointer
check "screenshot empty, scale 1" shot "$shots/kiv_empty_1.png"
check "play button at rest" play_button_shot "$work/play_1.png"

# Nothing to play or export yet: the box, and no save dialog.
ui_click 18 16
check "play without a source" box_says "open a wav first"
ui_click 157 16
check "dmc without a source" box_says "open a wav first"
check "and no save dialog" eval '! x_visible "Save As"'

# The zoom: scale 2 and back.
xdotool key ctrl+d
check "ctrl+d doubles the client area" wait_for 10 eval 'kiv_geometry; [ "$CW x $CH" = "364 x 596" ]'
park_pointer
check "screenshot empty, scale 2" shot "$shots/kiv_empty_2.png"
check "play button at rest, scale 2" play_button_shot "$work/play_2.png"

# Open through the dialog, at scale 2.
source_file=$work/tone.wav
check "open tone.wav" open_file "$source_file"
park_pointer
check "screenshot with a source, scale 2" shot "$shots/kiv_source_2.png"
xdotool key ctrl+d
check "ctrl+d back to scale 1" wait_for 10 eval 'kiv_geometry; [ "$CW" = 182 ]'
park_pointer
check "screenshot with a source, scale 1" shot "$shots/kiv_source_1.png"

# Default settings.
check "export .dmc (defaults)" export_to dmc "$work/default.dmc"
check "  finished" export_finished
check "  nothing shown" quiet
check "  same bytes as kiv-convert" kiv_same dmc default.dmc
check "  the title gave its size" title_says tone.wav default.dmc
check "export .wav (defaults)" export_to wav "$work/default.wav"
check "  finished" export_finished
check "  same bytes as kiv-convert" kiv_same wav default.wav

# A name outside every ANSI code page: the manifest's UTF-8 code page lets the
# dialogs and the file calls take it.
cp tone.wav 日本.wav
unicode_enter() { # title path
  probe window "$1" 10000 >/dev/null && wait_for 10 x_visible "$1" || return 1
  local want got
  want=$(win_path "$2")
  got=$(probe enter "$1" "$want" 10000)
  [ "$got" = "$want" ] || { echo "the name box says '$got'"; return 1; }
  xdotool key Return
  probe gone "$1" 10000
}
ui_click 40 16
check "open 日本.wav" unicode_enter Open "$work/日本.wav"
check "  nothing shown" quiet
ui_click 157 16
check "export 日本.dmc" unicode_enter "Save As" "$work/日本.dmc"
check "  finished" export_finished
check "  nothing shown" quiet
check "  same bytes as kiv-convert" cmp 日本.dmc default.dmc
check "  not under the name the ANSI calls would have made" test ! -e "$work/??.dmc"
check "open tone.wav again" open_file "$source_file"

# Settings by mouse, wheel and keys (UI units of the window; rows 22 apart).
ui_drag 60 64 20 0                         # amp: 20 of 158 units of 400 -> +51
ui_click 90 86; xdotool key --delay 20 --repeat 37 Left      # pitch -3.7 st
ui_click 90 108; xdotool key End           # low +24
ui_move 90 130; xdotool click --repeat 3 --delay 50 4        # mid: three wheel notches up
ui_drag 100 152 0 3                        # high: 3 units down -> round(48 * -3 / 158) = -1
ui_click 90 204; xdotool key Next          # encode 15 - 10
ui_click 90 226; xdotool key Home          # decode 0
ui_click 90 248; xdotool key --delay 20 Left Left             # bits 5
ui_click 108 279                           # bit reverse on
settings=(--amp=151 --pitch=-37 --low=24 --mid=3 --high=-1 --encode=5 --decode=0 --bits=5 --bit-reverse)
park_pointer
check "screenshot with changed settings" shot "$shots/kiv_settings_1.png"
check "export .dmc (changed)" export_to dmc "$work/changed.dmc"
check "  finished" export_finished
check "  same bytes as kiv-convert" kiv_same dmc changed.dmc "${settings[@]}"
check "  the title gave its size" title_says tone.wav changed.dmc
check "export .wav (changed)" export_to wav "$work/changed.wav"
check "  finished" export_finished
check "  nothing shown" quiet
check "  same bytes as kiv-convert" kiv_same wav changed.wav "${settings[@]}"
ui_click 20 279                            # model output off
check "export .wav (plain levels)" export_to wav "$work/plain.wav"
check "  finished" export_finished
check "  same bytes as kiv-convert" kiv_same wav plain.wav "${settings[@]}" --no-model
ui_click 20 279                            # and on again
check "no temporary files left" no_leftovers

# A text file does not open, and tone.wav stays the source.
check "open notes.txt" open_file "$work/notes.txt"
check "  malformed wave file" box_says "malformed wave file"
check "  export after it" export_to dmc "$work/kept.dmc"
check "  finished" export_finished
check "  still tone.wav" cmp kept.dmc changed.dmc

# Preview to its end: the device got the engine's samples at half volume.
source_file=$work/drum.wav
check "open drum.wav" open_file "$source_file"
: >"$KIV_AUDIO_CAPTURE"
ui_click 18 16
park_pointer
check "preview ends by itself" wait_for 60 glyph_is_play
check "  nothing shown" quiet
"$reference" wav 151 -37 24 3 -1 5 0 5 1 1 "$source_file" "$work/drum_model.wav"
check "  the capture is the model output at half volume" python3 "$here/kiv/capture_match.py" "$KIV_AUDIO_CAPTURE" "$work/drum_model.wav"

# Space plays and stops; a stop followed by the old preview's end shows nothing.
source_file=$work/long.wav
check "open long.wav" open_file "$source_file"
park_pointer
xdotool key space
check "space starts the preview" wait_for 10 glyph_is_stop
xdotool key space
check "space stops it" wait_for 10 glyph_is_play
check "  nothing shown" quiet
# Held past the server's auto-repeat delay (660 ms): the repeats must not toggle.
xdotool keydown space; sleep 1.5; xdotool keyup space
check "held space toggles once" wait_for 10 glyph_is_stop

# Load while playing: another file, play pressed again and again.
cp long.wav long2.wav                      # long enough to outlast the presses below
check "open while playing" open_file "$work/long2.wav"
park_pointer
check "  the preview stopped" wait_for 10 glyph_is_play
check "  nothing shown" quiet
for _ in 1 2 3 4 5 6 7; do ui_click 18 16; done
park_pointer
check "seven presses leave it playing" wait_for 10 glyph_is_stop
ui_click 18 16
park_pointer
check "an eighth stops it" wait_for 10 glyph_is_play
check "  nothing shown" quiet

# A save dialog while a preview plays: cancelled, it plays on; confirmed, the
# preview stops before the export starts.
source_file=$work/long.wav
check "open long.wav again" open_file "$source_file"
ui_click 18 16
park_pointer
check "  playing" wait_for 10 glyph_is_stop
ui_click 157 16
check "  save dialog" eval 'probe window "Save As" 10000 >/dev/null && wait_for 10 x_visible "Save As"'
xdotool key Escape
check "  cancelled" eval 'probe gone "Save As" 10000 >/dev/null'
park_pointer
check "  still playing" glyph_is_stop
check "export while playing" export_to dmc "$work/during.dmc"
check "  finished" export_finished
park_pointer
check "  the preview was stopped" glyph_is_play
check "  nothing shown" quiet
check "  same bytes as kiv-convert" kiv_same dmc during.dmc "${settings[@]}"

# Cancel an export from the progress window: nothing written, nothing shown.
source_file=$work/slow.wav
check "open slow.wav" open_file "$source_file"
park_pointer
ui_click 90 86; xdotool key Home           # pitch -24 st: four times as long
check "export to cancel.wav" export_to wav "$work/cancel.wav"
check "  progress window shows" eval "probe window rendering 20000 >/dev/null"
xdotool key Escape
check "  escape ends it" export_finished
check "  nothing shown" quiet
check "  no file" test ! -e cancel.wav
check "  no temporary files" no_leftovers

check "export to cancel2.wav" export_to wav "$work/cancel2.wav"
check "  progress window shows" eval "probe window rendering 20000 >/dev/null"
read -r px py _ _ <<<"$(probe client rendering)"
xdotool mousemove $((px + 236)) $((py + 72)) click 1
check "  its cancel button ends it" export_finished
check "  nothing shown" quiet
check "  no file" test ! -e cancel2.wav
check "  no temporary files" no_leftovers

# The destination turns into a directory while the export runs: the final move fails.
check "export to blocked.wav" export_to wav "$work/blocked.wav"
check "  progress window shows" eval "probe window rendering 20000 >/dev/null"
probe close
mkdir blocked.wav
check "  cannot write file" box_says "cannot write file"
check "  the close box was refused while exporting" eval "probe client >/dev/null"
check "  the directory is left alone" test -d blocked.wav
check "  no temporary files" no_leftovers

# The source goes away while it plays.
cp long.wav vanishing.wav
source_file=$work/vanishing.wav
check "open vanishing.wav" open_file "$source_file"
ui_click 18 16
park_pointer
check "  playing" wait_for 10 glyph_is_stop
: >vanishing.wav
check "  source read failed" box_says "source read failed"
check "  play glyph again" wait_for 10 glyph_is_play

# Close during a preview: the program ends with 0.
check "open tone.wav" open_file "$work/long.wav"
ui_click 18 16
park_pointer
check "  playing" wait_for 10 glyph_is_stop
probe close
check "close during a preview ends the program" kiv_wait_exit 30
check "  with exit code 0" test "${KIV_RC:-}" = 0
finish
