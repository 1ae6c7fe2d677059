# shellcheck shell=bash
# Shared by the cli_*.sh scripts: counted checks and the look for files the
# conversion job must not leave behind.

# shellcheck source=tests/e2e/lib/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"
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
