#!/usr/bin/env bash
# kiv.exe's ROM panel end to end under the Wine session's X display, driven with
# xdotool: Ctrl+R and the dmc header show it, every one of its choices exports the
# bytes kiv-convert writes with the same options (the pieces of a split each), the
# readout confirms what was written, the keys open and export, the hidden panel
# leaves the seed's pixels alone, and screenshots at both scales. $1 = the Windows
# build directory, $2 = the native one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/kiv/lib.sh
source "$here/kiv/lib.sh"
kiv_script_start rom-e2e "$1" "$2"

sox -n -r 44100 -c 2 -b 16 tone.wav synth 1.3 sine 300-2400 sine 5000 tremolo 7 60 gain -3 2>/dev/null
source_file=$work/tone.wav
# The ROM panel sits right of the others: its items at (182, 4) + their panel place.
rom_x() { echo $((182 + $1)); }
rom_y() { echo $((4 + $1)); }
rom_click() { ui_click "$(rom_x "$1")" "$(rom_y "$2")"; }
# The scale from the height: the ROM panel makes the window wider.
rom_geometry() { kiv_geometry; SCALE=$((CH / 298)); }
# rom_same KIND OUT OPTIONS...: kiv-convert with the same options writes the same
# bytes; with --split every piece.
rom_same() {
  local kind=$1 out=$2
  shift 2
  rm -f "$work"/expected*
  "$convert_tool" -q "$@" "$source_file" "$work/expected.$kind" || return 1
  if [[ " $* " == *" --split "* && $kind == dmc ]]; then
    local piece n=0 base=${out%.dmc}
    for piece in "$work"/expected.[0-9][0-9][0-9].dmc; do
      cmp "$piece" "$base.${piece#"$work"/expected.}" || return 1
      n=$((n + 1))
    done
    [ "$n" -ge 1 ] || { echo "no pieces"; return 1; }
    [ ! -e "$base.$(printf %03d "$n").dmc" ] || { echo "a piece too many"; return 1; }
  else
    cmp "$out" "$work/expected.$kind"
  fi
}
# exported NAME KIND OPTIONS...: the export through the keys, then the comparison.
exported() {
  local name=$1 kind=$2
  shift 2
  if [ "$kind" = wav ]; then xdotool key ctrl+shift+s; else xdotool key ctrl+s; fi
  dialog_enter "Save As" "$work/$name.$kind" && probe gone "Save As" 10000 >/dev/null || return 1
  export_finished || return 1
  rom_same "$kind" "$work/$name.$kind" "$@"
}
rom_case() { # NAME OPTIONS...: .dmc and .wav with these options
  local name=$1
  shift
  check "$name: .dmc as kiv-convert $*" exported "$name" dmc "$@"
  check "$name: .wav as kiv-convert $*" exported "$name" wav "$@"
}

check "kiv.exe starts" kiv_start
park_pointer
check "play button at rest" play_button_shot "$work/play.png"
glyph_is_play() { play_button_shot "$work/button.png" && same_image "$work/button.png" "$work/play.png"; }
check "empty, the seed's pixels (main's screenshot)" eval 'shot "$work/empty_1.png" && same_image "$work/empty_1.png" "$here/../../docs/screenshots/kiv_empty_1.png"'
xdotool key ctrl+d
check "  and at scale 2" eval 'wait_for 10 eval "rom_geometry; [ \$CW = 364 ]" && park_pointer && shot "$work/empty_2.png" && same_image "$work/empty_2.png" "$here/../../docs/screenshots/kiv_empty_2.png"'
xdotool key ctrl+d
wait_for 10 eval 'rom_geometry; [ "$CW" = 182 ]'
xdotool key ctrl+o
check "ctrl+o opens tone.wav" eval 'dialog_enter Open "$source_file" && probe gone Open 10000 >/dev/null'
park_pointer
check "screenshot with the panels hidden" shot "$work/hidden_before.png"
check "  the seed's pixels (main's screenshot)" same_image "$work/hidden_before.png" "$here/../../docs/screenshots/kiv_source_1.png"

# The dmc header shows the panel; hovered, it says how.
ui_move 60 181
check "the dmc header names the key when hovered" wait_for 10 eval 'shot "$work/hover.png" 0 0 182 298 && ! same_image "$work/hover.png" "$work/hidden_before.png"'
ui_click 60 181
check "a click on it shows the panel" wait_for 10 eval 'rom_geometry; [ "$CW x $CH" = "360 x 298" ]'
park_pointer
check "screenshot with the ROM panel, scale 1" shot "$shots/kiv_rom_1.png"
xdotool key ctrl+r
check "ctrl+r hides it" wait_for 10 eval 'rom_geometry; [ "$CW x $CH" = "182 x 298" ]'
park_pointer
check "  every pixel as before" eval 'shot "$work/hidden_again.png" && same_image "$work/hidden_before.png" "$work/hidden_again.png"'
xdotool key ctrl+r
check "ctrl+r shows it again" wait_for 10 eval 'rom_geometry; [ "$CW x $CH" = "360 x 298" ]'

rom_case defaults
rom_click 101 31                      # trellis
rom_case trellis --encoder=trellis
rom_click 147 31                      # heard
rom_case heard --encoder=heard
rom_click 52 31                       # greedy again
rom_click 153 53                      # pal
rom_case pal --region=pal
rom_click 118 53                      # ntsc again
rom_click 90 76; xdotool key --delay 20 Left Left Left Left     # start level 60
rom_case start_level --start-level=60
rom_click 90 76; xdotool key Right Right Right Right
rom_click 90 98; xdotool key End      # end level 127
rom_case end_level --end-level=127
rom_click 90 98; xdotool key Home     # free again
rom_click 13 143                      # pad
rom_case pad --pad
rom_click 13 143
rom_click 67 143                      # loop
rom_case loop --loop
rom_click 67 143
rom_click 121 143                     # split
rom_case split --split
rom_click 121 143
rom_click 13 161                      # fit, budget 4081
rom_case fit --fit --max-bytes=4081 --decode=15
rom_click 90 120; xdotool key --delay 20 Next Next Next   # budget 4081 - 3 x 160
rom_case fit_budget --fit --max-bytes=3601 --decode=15
rom_click 45 161                      # decode follows encode
rom_case fit_follows --fit --max-bytes=3601
rom_click 13 161                      # fit off: decode follows the slider
ui_click 90 204; xdotool key --delay 20 Left Left Left  # encode 12, decode with it
rom_case follows --encode=12 --decode=12
rom_click 45 161
# The preview plays what the .wav export of the choices writes.
rom_click 101 31; rom_click 13 143     # trellis, pad
: >"$KIV_AUDIO_CAPTURE"
ui_click 18 16
park_pointer
check "a preview with trellis and pad plays to its end" wait_for 60 glyph_is_play
"$convert_tool" -q --encoder=trellis --pad --encode=12 --decode=12 "$source_file" "$work/preview_model.wav"
check "  the device got their .wav at half volume" python3 "$here/kiv/capture_match.py" "$KIV_AUDIO_CAPTURE" "$work/preview_model.wav"
rom_click 52 31; rom_click 13 143      # greedy, no pad
# Everything at once, with the pieces.
rom_click 101 31; rom_click 153 53; rom_click 13 143; rom_click 121 143
rom_click 90 76; xdotool key --delay 20 Left Left
ui_click 90 204; xdotool key End          # encode 15 again: two pieces
rom_click 45 161; rom_click 45 161         # decode follows it
rom_click 90 98; xdotool key End
rom_case together --encoder=trellis --region=pal --pad --split --start-level=62 --end-level=127
park_pointer
check "screenshot of the readout after an export" shot "$shots/kiv_rom_wrote_1.png"

xdotool key ctrl+d
check "ctrl+d doubles the window with the panel" wait_for 10 eval 'rom_geometry; [ "$CW x $CH" = "720 x 596" ]'
park_pointer
check "screenshot with the ROM panel, scale 2" shot "$shots/kiv_rom_2.png"
xdotool key ctrl+r
check "ctrl+r hides it at scale 2" wait_for 10 eval 'rom_geometry; [ "$CW x $CH" = "364 x 596" ]'
probe close
check "closes" kiv_wait_exit 30
check "  with exit code 0" test "${KIV_RC:-}" = 0
finish
