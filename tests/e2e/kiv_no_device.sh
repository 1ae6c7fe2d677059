#!/usr/bin/env bash
# kiv.exe with no sound device under the Wine session: Wine's audio driver is
# switched off for this run (and on again after it), and play says the device is
# missing, not that the format is wrong. $1 = the Windows build directory, $2 = the
# native one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/kiv/lib.sh
source "$here/kiv/lib.sh"
kiv_script_start no-device-e2e "$1" "$2"

drivers='HKCU\Software\Wine\Drivers'
# An empty driver list: winmm finds no device at all.
wine reg add "$drivers" /v Audio /d "" /f >/dev/null 2>&1
trap 'kiv_kill; wine reg delete "$drivers" /v Audio /f >/dev/null 2>&1; rm -rf "$work"' EXIT

sox -n -r 44100 -c 1 -b 16 tone.wav synth 0.5 sine 440 gain -6 2>/dev/null
box_says() { # text: an error box comes up with it and is closed
  local got
  got=$(probe box 20000)
  [ "$got" = "$1" ] || { echo "box said '$got', expected '$1'"; return 1; }
  wait_for 15 no_dialogs
}

check "kiv.exe starts" kiv_start
check "open tone.wav" open_file "$work/tone.wav"
ui_click 18 16
check "play says no audio output device" box_says "no audio output device"
xdotool key space
check "  and so does space" box_says "no audio output device"
check "the export still works without a device" export_to dmc "$work/tone.dmc"
check "  finished" export_finished
check "  same bytes as kiv-convert" eval '"$convert_tool" -q "$work/tone.wav" "$work/expected.dmc" && cmp "$work/tone.dmc" "$work/expected.dmc"'
probe close
check "closes" kiv_wait_exit 30
check "  with exit code 0" test "${KIV_RC:-}" = 0
finish
