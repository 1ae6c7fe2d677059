#!/usr/bin/env bash
# A .dmc in kiv.exe end to end under the Wine session's X display, driven with
# xdotool: opened through the dialog (its filter lists .dmc), drawn in the wave
# panel, previewed (the device gets kiv-convert's rendering of it at half volume),
# exported as .wav byte for byte as kiv-convert IN.dmc OUT.wav, with the controls
# that cannot apply disabled; a .dmc export is refused; a WAV opened after it
# works as before. $1 = the Windows build directory, $2 = the native one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/kiv/lib.sh
source "$here/kiv/lib.sh"
kiv_script_start dmc-e2e "$1" "$2"

sox -n -r 44100 -c 1 -b 16 tone.wav synth 0.4 sine 300-2400 gain -3 2>/dev/null
"$convert_tool" -q --encode=13 tone.wav kick.dmc
box_says() { # text: an error box comes up with it and is closed
  local got
  got=$(probe box 20000)
  [ "$got" = "$1" ] || { echo "box said '$got', expected '$1'"; return 1; }
  wait_for 15 no_dialogs
}
quiet() { local got; got=$(probe quiet); [ "$got" = none ] || { echo "unexpected box: $got"; return 1; }; }
glyph_is_play() { play_button_shot "$work/button.png" && same_image "$work/button.png" "$work/play.png"; }
red_pixels() { convert "$1" -fill black +opaque "#a81010" -fill white -opaque "#a81010" -format "%[fx:round(mean*w*h)]" info:; }
overlay_drawn() { shot "$work/wave.png" && [ "$(red_pixels "$work/wave.png")" -gt 0 ]; }
dmc_same() { # OUT OPTIONS...: kiv-convert kick.dmc renders the same .wav
  local out=$1
  shift
  "$convert_tool" -q "$@" "$work/kick.dmc" "$work/expected.wav" || return 1
  cmp "$out" "$work/expected.wav"
}

check "kiv.exe starts" kiv_start
park_pointer
check "play button at rest" play_button_shot "$work/play.png"
check "open tone.wav" open_file "$work/tone.wav"
park_pointer
check "screenshot with a WAV" shot "$work/wav.png"
check "open kick.dmc" open_file "$work/kick.dmc"
check "  nothing shown" quiet
check "  the title names it and its size" eval '[ "$(probe title)" = "kick.dmc - $(stat -c %s kick.dmc) bytes - KIV" ]'
park_pointer
check "  the controls that cannot apply look disabled" eval 'shot "$work/dmc.png" && ! same_image "$work/dmc.png" "$work/wav.png"'

: >"$KIV_AUDIO_CAPTURE"
ui_click 18 16
park_pointer
check "the preview plays to its end" wait_for 60 glyph_is_play
check "  nothing shown" quiet
"$convert_tool" -q "$work/kick.dmc" "$work/kick_model.wav"
check "  the device got kiv-convert's rendering at half volume" python3 "$here/kiv/capture_match.py" "$KIV_AUDIO_CAPTURE" "$work/kick_model.wav"

check "export .wav" export_to wav "$work/kick.wav"
check "  finished" export_finished
check "  same bytes as kiv-convert kick.dmc OUT.wav" dmc_same kick.wav
ui_click 90 226; xdotool key --delay 20 Left Left   # decode 13
ui_click 90 248; xdotool key Left                   # bits 6
check "export .wav at another decode rate" export_to wav "$work/kick13.wav"
check "  finished" export_finished
check "  same bytes as kiv-convert --decode=13 --bits=6" dmc_same kick13.wav --decode=13 --bits=6
xdotool key ctrl+s
check "a .dmc export is refused" box_says "a .dmc exports as a .wav only"

xdotool key ctrl+w
check "ctrl+w shows the wave panel" wait_for 10 eval 'kiv_geometry; [ "$CW x $CH" = "182 x 362" ]'
park_pointer
check "  the rendering is drawn" wait_for 30 overlay_drawn
check "screenshot of a .dmc, scale 1" shot "$shots/kiv_dmc_1.png"
xdotool key ctrl+d
check "ctrl+d doubles it" wait_for 10 eval 'kiv_geometry; [ "$CW x $CH" = "364 x 724" ]'
park_pointer
check "screenshot of a .dmc, scale 2" shot "$shots/kiv_dmc_2.png"
xdotool key ctrl+d
xdotool key ctrl+w
check "  and back" wait_for 10 eval 'kiv_geometry; [ "$CW x $CH" = "182 x 298" ]'

ui_click 90 226; xdotool key --delay 20 Right Right  # decode 15
ui_click 90 248; xdotool key Right                  # bits 7
check "open tone.wav after it" open_file "$work/tone.wav"
park_pointer
check "  every control as with a WAV" eval 'shot "$work/wav_again.png" && same_image "$work/wav_again.png" "$work/wav.png"'
check "  export .dmc" export_to dmc "$work/tone.dmc"
check "  finished" export_finished
check "  same bytes as kiv-convert" eval '"$convert_tool" -q tone.wav expected.dmc && cmp tone.dmc expected.dmc'
probe close
check "closes" kiv_wait_exit 30
check "  with exit code 0" test "${KIV_RC:-}" = 0
finish
