# Shared by the kiv_*.sh scripts: start kiv.exe under the running Wine session,
# find its windows, click at UI coordinates of the main window, wait with deadlines
# and take screenshots once the screen has settled. kiv_script_start first.

# shellcheck source=tests/e2e/lib/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

# kiv_script_start NAME WIN_BUILD NATIVE_BUILD [TOOL...]: sets KIV_EXE, KIV_PROBE,
# convert_tool and shots (the screenshot folder), fails the script as one check when
# a tool is missing or no Wine session runs, and enters a fresh working folder,
# $work, removed on exit with kiv.exe stopped.
kiv_script_start() {
  local name=$1 win_build=$2 native_build=$3 tool
  shift 3
  KIV_EXE=$(find "$win_build" -name kiv.exe -print -quit)
  KIV_PROBE=$(find "$win_build" -name kiv-probe.exe -print -quit)
  convert_tool="$native_build/cli/kiv-convert"
  for tool in "$KIV_EXE" "$KIV_PROBE" "$convert_tool" "$@"; do
    [ -n "$tool" ] && [ -x "$tool" ] || { echo "missing a tool ($tool)"; echo "0 passed, 1 failed"; exit 1; }
  done
  [ -n "${DISPLAY:-}" ] && [ -n "${WINEPREFIX:-}" ] || { echo "run inside a wine session"; echo "0 passed, 1 failed"; exit 1; }
  work=$(mktemp -d "/tmp/kiv-$name.XXXXXX")
  shots="$win_build/screenshots"
  mkdir -p "$shots"
  trap 'kiv_kill; rm -rf "$work"' EXIT
  cd "$work" || exit 1
}

probe() { wine "$KIV_PROBE" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
win_path() { printf 'Z:%s' "${1//\//\\}"; }

# kiv_start: runs kiv.exe in the background and waits for its main window.
kiv_start() {
  wine "$KIV_EXE" >/dev/null 2>&1 &
  KIV_PID=$!
  local deadline=$((SECONDS + 30))
  until probe client >/dev/null; do
    [ $SECONDS -lt $deadline ] || { echo "kiv.exe did not come up"; return 1; }
    sleep 0.1
  done
  kiv_geometry
}
kiv_geometry() {
  read -r CX CY CW CH <<<"$(probe client)"
  SCALE=$((CW / 182))
}
# kiv_wait_exit SECONDS: waits for the process; sets KIV_RC.
kiv_wait_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$KIV_PID" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { KIV_RC=timeout; return 1; }
    sleep 0.1
  done
  wait "$KIV_PID"
  KIV_RC=$?
}
# Ends the kiv.exe this script started, if it still runs.
kiv_kill() { [ -n "${KIV_PID:-}" ] && kill "$KIV_PID" 2>/dev/null && wait "$KIV_PID" 2>/dev/null; return 0; }

# ui_point X Y: screen position of a UI point of the main window's client area.
ui_x() { echo $((CX + $1 * SCALE + SCALE / 2)); }
ui_y() { echo $((CY + $1 * SCALE + SCALE / 2)); }
ui_move() { xdotool mousemove "$(ui_x "$1")" "$(ui_y "$2")"; }
ui_click() { ui_move "$1" "$2"; xdotool click "${3:-1}"; }
# ui_drag X Y DX DY: press at (X, Y), move by (DX, DY) UI units, release.
ui_drag() {
  ui_move "$1" "$2"
  xdotool mousedown 1
  xdotool mousemove "$(ui_x $(($1 + $3 / 2)))" "$(ui_y $(($2 + $4 / 2)))"
  xdotool mousemove "$(ui_x $(($1 + $3)))" "$(ui_y $(($2 + $4)))"
  xdotool mouseup 1
}
park_pointer() { ui_move 90 40; }  # over the source header: hovers nothing

# x_count TITLE: mapped X windows with that name (xdotool matches without case:
# "kiv" also finds the main window while its title is "KIV", before a source opens).
x_count() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }
x_visible() { [ "$(x_count "$1")" -gt 0 ]; }
# wait_for SECONDS command...: polls the command until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
main_named_kiv() { if [ "$(probe title)" = KIV ]; then echo 1; else echo 0; fi; }
no_dialogs() {
  ! x_visible Open && ! x_visible "Save As" && [ "$(x_count kiv)" -le "$(main_named_kiv)" ] && ! x_visible rendering
}
# title_says SOURCE DMC: the main window's title names the source and the size of
# that .dmc (and its pieces of 4081 bytes past one).
title_says() {
  local want got bytes pieces=""
  bytes=$(stat -c %s "$2")
  [ "$bytes" -gt 4081 ] && pieces=" in $(((bytes + 4080) / 4081)) pieces"
  want="$1 - $bytes bytes$pieces - KIV"
  got=$(probe title)
  [ "$got" = "$want" ] || { echo "title '$got', expected '$want'"; return 1; }
}
enabled() { [ "$(probe enabled)" = 1 ]; }

# A dialog of the platform: wait for it, type the name, confirm.
dialog_enter() { # title path
  probe window "$1" 10000 >/dev/null || { echo "no $1 dialog"; return 1; }
  wait_for 10 x_visible "$1" || return 1
  # Typing starts once the name box has the focus, its proposed name selected.
  probe name "$1" 10000 >/dev/null || { echo "the $1 dialog's name box has no focus"; return 1; }
  local title=$1 want
  want=$(win_path "$2")
  xdotool type --delay 10 "$want"
  wait_for 10 eval '[ "$(probe name "$title" 1000)" = "$want" ]' ||
    { echo "the name box says '$(probe name "$title" 1000)'"; return 1; }
  xdotool key Return
}
open_file() { # path: the open button and its dialog
  ui_click 40 16
  dialog_enter Open "$1" && probe gone Open 10000
}
# export_to KIND PATH: the wav or dmc button and the save dialog.
export_to() {
  if [ "$1" = wav ]; then ui_click 118 16; else ui_click 157 16; fi
  dialog_enter "Save As" "$2" && probe gone "Save As" 10000
}
# Waits until the export ended: the window takes input again and no progress is up.
export_finished() { probe gone rendering 60000 >/dev/null && wait_for 60 enabled; }

# shot FILE [X Y W H]: the client area (or a region of it, device pixels) once two
# grabs in a row agree and no dialog is on the screen.
shot() {
  local file=$1 region
  if [ $# -ge 5 ]; then region="$4x$5+$((CX + $2))+$((CY + $3))"; else region="${CW}x${CH}+${CX}+${CY}"; fi
  wait_for 15 no_dialogs || return 1
  local deadline=$((SECONDS + 15)) previous="" current
  while [ $SECONDS -lt $deadline ]; do
    import -window root -crop "$region" +repage "rgb:$file.rgb" 2>/dev/null
    current=$(md5sum <"$file.rgb")
    if [ "$current" = "$previous" ]; then
      import -window root -crop "$region" +repage "$file" 2>/dev/null
      rm -f "$file.rgb"
      return 0
    fi
    previous=$current
    sleep 0.15
  done
  return 1
}
# The play button's pixels (device pixels, the current scale).
play_button_shot() { shot "$1" $((7 * SCALE)) $((7 * SCALE)) $((22 * SCALE)) $((18 * SCALE)); }
same_image() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
