#!/usr/bin/env bash
# kiv.exe's wave panel end to end under the Wine session's X display, driven with
# xdotool: Ctrl+W shows and hides it, the window is pixel for pixel as before while
# it is hidden, both handles are dragged, and the exports of the span are the bytes
# kiv-convert --start/--end writes; the title counts them; screenshots at both
# scales. $1 = the Windows build directory, $2 = the native one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/kiv/lib.sh
source "$here/kiv/lib.sh"
kiv_script_start wave-e2e "$1" "$2"

frames=57330  # 1.3 s at 44100 Hz
sox -n -r 44100 -c 2 -b 16 tone.wav synth 1.3 sine 300-2400 sine 5000 tremolo 7 60 gain -3 2>/dev/null
source_file=$work/tone.wav

# The track: 166 x 52 UI units at (8, 302) of the client area.
track_x=8
track_y=302
# red_pixels FILE: pixels of the modelled output's colour in a screenshot.
red_pixels() { convert "$1" -fill black +opaque "#a81010" -fill white -opaque "#a81010" -format "%[fx:round(mean*w*h)]" info:; }
overlay_drawn() { shot "$work/wave.png" && [ "$(red_pixels "$work/wave.png")" -gt 0 ]; }
# The handles' drag: the value moves by round(frames * dx / 166), halves up.
dragged() { python3 -c "import sys; f, v, dx = map(int, sys.argv[1:]); print(v + (2 * f * dx + 166) // 332)" "$frames" "$1" "$2"; }
kiv_same() { # KIND OUT OPTIONS...
  local kind=$1 out=$2
  shift 2
  "$convert_tool" -q "$@" "$source_file" "$work/expected.$kind" || return 1
  cmp "$out" "$work/expected.$kind"
}

check "kiv.exe starts" kiv_start
check "open tone.wav" open_file "$source_file"
park_pointer
check "screenshot without the panel" shot "$work/hidden_before.png"

xdotool key ctrl+w
check "ctrl+w shows the panel below the others" wait_for 10 eval 'kiv_geometry; [ "$CW x $CH" = "182 x 362" ]'
park_pointer
check "  the output is drawn over the source" wait_for 30 overlay_drawn
check "screenshot with the panel, scale 1" shot "$shots/kiv_wave_1.png"

# Both handles dragged inwards.
ui_drag "$track_x" $((track_y + 26)) 40 0
first=$(dragged 0 40)
ui_drag $((track_x + 165)) $((track_y + 26)) -30 0
end=$(dragged "$frames" -30)
park_pointer
check "  the output is drawn again for the span" wait_for 30 overlay_drawn
check "export .dmc of the span" export_to dmc "$work/span.dmc"
check "  finished" export_finished
check "  same bytes as kiv-convert --start/--end" kiv_same dmc span.dmc --start="${first}f" --end="${end}f"
check "  the title counts the span" title_says tone.wav span.dmc
check "export .wav of the span" export_to wav "$work/span.wav"
check "  finished" export_finished
check "  same bytes as kiv-convert --start/--end" kiv_same wav span.wav --start="${first}f" --end="${end}f"

# The keyboard: the end handle, focused by the drag, moves a column of frames a key.
ui_click $((track_x + 165 - 30)) $((track_y + 26))
xdotool key --delay 20 Left Left Left
step=$(((frames + 165) / 166))
end=$((end - 3 * step))
park_pointer
check "export after three Left keys" export_to dmc "$work/keys.dmc"
check "  finished" export_finished
check "  same bytes as kiv-convert --start/--end" kiv_same dmc keys.dmc --start="${first}f" --end="${end}f"

xdotool key ctrl+d
check "ctrl+d doubles the window with the panel" wait_for 10 eval 'kiv_geometry; [ "$CW x $CH" = "364 x 724" ]'
park_pointer
check "screenshot with the panel, scale 2" shot "$shots/kiv_wave_2.png"
xdotool key ctrl+w
check "ctrl+w hides it at scale 2" wait_for 10 eval 'kiv_geometry; [ "$CW x $CH" = "364 x 596" ]'
xdotool key ctrl+d
check "  and back at scale 1" wait_for 10 eval 'kiv_geometry; [ "$CW x $CH" = "182 x 298" ]'
park_pointer
check "hidden, every pixel as before" eval 'shot "$work/hidden_after.png" && same_image "$work/hidden_before.png" "$work/hidden_after.png"'
check "  the span still applies" export_to dmc "$work/hidden.dmc"
check "  finished" export_finished
check "  the same bytes as before hiding" cmp hidden.dmc keys.dmc
probe close
check "closes" kiv_wait_exit 30
check "  with exit code 0" test "${KIV_RC:-}" = 0
finish
