# shellcheck shell=bash
# Shared by the cli_*.sh and console*.sh scripts: their start, counted checks
# and the look for files the conversion job must not leave behind.

# shellcheck source=tests/e2e/lib/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
# cli_start NAME WIN_BUILD NATIVE_BUILD [TOOL...]: sets convert and convert_exe, fails
# the script as one check when kiv-convert or a TOOL (a command or a path) is
# missing, and enters a fresh working folder, $work, removed on exit.
cli_start() {
  local name=$1 tool
  convert="$3/cli/kiv-convert"
  convert_exe="$2/cli/kiv-convert.exe"
  shift 3
  for tool in "$convert" "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; echo "$name: 0 passed, 1 failed"; exit 1; }
  done
  work=$(mktemp -d "/tmp/kiv-$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 1
}
# console_start NAME WIN_BUILD NATIVE_BUILD: cli_start for the console scripts, with
# the console harness (tests/console/console_play.sh) loaded and its tools checked.
console_start() {
  local native_build
  native_build=$(cd "$3" && pwd)
  # shellcheck source=tests/console/console_play.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../../console/console_play.sh"  # before cli_start's cd
  export KIV_NATIVE_BUILD=$native_build
  cli_start "$1" "$2" "$native_build" "$native_build/tests/console/nsf_render" \
    "$native_build/tests/console/console_compare" ca65 ld65
}
size() { stat -c %s "$1"; }
no_leftovers() { ! compgen -G "KIV*" >/dev/null && ! compgen -G "KIB*" >/dev/null; }

# interrupt_once_started PID TRIES PAUSE: Ctrl+C to a running kiv-convert as soon as
# its temporary file exists (or it has ended), polling at most TRIES times.
interrupt_once_started() {
  local pid=$1 tries=$2 pause=$3
  for _ in $(seq "$tries"); do
    compgen -G "KIV*" >/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep "$pause"
  done
  kill -INT "$pid" 2>/dev/null
}
