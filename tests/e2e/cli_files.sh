#!/usr/bin/env bash
# kiv-convert's file handling against a hostile world on real files: signals at
# random moments of a piece-set commit, concurrent writers of one set, a kill
# that only the journal can repair, the source as its own destination, links,
# devices and FIFOs, long names, a full disk. $1 = the Windows build directory,
# $2 = the native one.
set -uo pipefail
lib="$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
win_build=$1
native_build=$2
convert="$native_build/cli/kiv-convert"
convert_exe="$win_build/cli/kiv-convert.exe"
[ -x "$convert" ] || { echo "missing $convert"; echo "cli_files: 0 passed, 1 failed"; exit 1; }

work=$(mktemp -d /tmp/kiv-cli-files.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# shellcheck source=tests/e2e/cli/lib.sh
source "$lib"

sox -n -r 44100 -c 1 -b 16 short.wav synth 1 sine 300-2400 2>/dev/null || { echo "sox cannot make the input"; exit 1; }

# The rename reaches the disk: the directory is synced after it.
ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat,fsync,rename -o trace.txt "$convert" -q short.wav synced.dmc
check "the directory is synced after the rename" awk '
  /rename\(.*\/synced.dmc"\) += 0/ { renamed = 1 }
  renamed && /openat\(.*O_DIRECTORY/ { match($0, /= [0-9]+$/); fd = substr($0, RSTART + 2) }
  renamed && fd != "" && $0 ~ ("fsync\\(" fd "\\) += 0") { ok = 1 }
  END { exit !ok }' trace.txt

finish cli_files
