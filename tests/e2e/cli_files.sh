#!/usr/bin/env bash
# kiv-convert's file handling against a hostile world on real files: the source as
# its own destination, links, devices and FIFOs, long names, a full disk (piece
# sets under signals and concurrent writers: cli_piece_sets.sh). $1 = the Windows
# build directory, $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_files "$1" "$2"
trap 'umount "$work/full" 2>/dev/null; rm -rf "$work"' EXIT

sox -n -r 44100 -c 1 -b 16 short.wav synth 1 sine 300-2400 2>/dev/null || { echo "sox cannot make the input"; exit 1; }

# The rename reaches the disk: the directory is synced after it.
ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat,fsync,rename -o trace.txt "$convert" -q short.wav synced.dmc
check "the directory is synced after the rename" awk '
  /rename\(.*\/synced.dmc"\) += 0/ { renamed = 1 }
  renamed && /openat\(.*O_DIRECTORY/ { match($0, /= [0-9]+$/); fd = substr($0, RSTART + 2) }
  renamed && fd != "" && $0 ~ ("fsync\\(" fd "\\) += 0") { ok = 1 }
  END { exit !ok }' trace.txt

# A full disk: the message names the file and the system's reason; nothing is left.
sox -n -r 44100 -c 1 -b 16 big.wav synth 20 sine 200-900 2>/dev/null
mkdir full
if mount -t tmpfs -o size=64k tmpfs full 2>/dev/null; then
  printf 'old' >full/out.wav
  "$convert" -q big.wav full/out.wav 2>err.txt
  check "full disk: exit 1" test $? -eq 1
  check "full disk: the file and the reason" grep -qxF \
    "kiv-convert: full/out.wav: cannot write file (No space left on device)" err.txt
  check "full disk: the old file kept" test "$(cat full/out.wav)" = old
  check "full disk: no temporary file" test "$(ls full)" = out.wav
  umount full
else
  # Without mount rights the file size limit stands in for the full disk.
  (trap '' XFSZ; ulimit -f 64; "$convert" -q big.wav full/out.wav 2>err.txt)
  check "file size limit: the file and the reason" grep -qxF \
    "kiv-convert: full/out.wav: cannot write file (File too large)" err.txt
  check "file size limit: no temporary file" test -z "$(ls full)"
fi

# The source as its own destination, under any of its names.
cp short.wav self.wav
ln -s self.wav self_link.wav
ln self.wav self_hard.wav
for name in self.wav self_link.wav self_hard.wav ./self.wav; do
  "$convert" self.wav "$name" 2>err.txt
  check "source as destination $name: exit 1" test $? -eq 1
  check "source as destination $name: the message" grep -qxF \
    "kiv-convert: $name: cannot write file (the input file itself)" err.txt
  check "source as destination $name: the source kept" cmp -s self.wav short.wav
done
check "source as destination: a link stays a link" test -L self_link.wav

# A .dmc input as its own destination, under any of its names, is refused the same way.
"$convert" -q short.wav self.dmc
cp self.dmc self_dmc_orig
ln -s self.dmc self_dmc_link.wav
ln self.dmc self_dmc_hard.wav
for name in self.dmc ./self.dmc self_dmc_link.wav self_dmc_hard.wav; do
  "$convert" --format=wav self.dmc "$name" 2>err.txt
  check ".dmc input as destination $name: exit 1" test $? -eq 1
  check ".dmc input as destination $name: the message" grep -qxF \
    "kiv-convert: $name: cannot write file (the input file itself)" err.txt
  check ".dmc input as destination $name: the .dmc kept" cmp -s self.dmc self_dmc_orig
done
check ".dmc input as destination: a link stays a link" test -L self_dmc_link.wav

# Outputs that are not regular files.
mkfifo out_pipe.dmc
timeout 20 "$convert" short.wav out_pipe.dmc 2>err.txt
check "FIFO destination: refused at once" test $? -eq 1
check "FIFO destination: still a FIFO" test -p out_pipe.dmc
mknod out_null.dmc c 1 3 2>/dev/null && {
  "$convert" short.wav out_null.dmc 2>err.txt
  check "device destination: the message" grep -qxF "kiv-convert: out_null.dmc: cannot write file (not a regular file)" err.txt
  check "device destination: still a device" test -c out_null.dmc
}
mkdir real
ln -s real dir_link.dmc
"$convert" short.wav dir_link.dmc 2>err.txt
check "link to a directory: refused" grep -qxF "kiv-convert: dir_link.dmc: cannot write file (a directory)" err.txt
check "link to a directory: still a link" test -L dir_link.dmc
printf 'old' >real/target.dmc
chmod 640 real/target.dmc
ln -s real/target.dmc file_link.dmc
"$convert" short.wav file_link.dmc
check "link to a file: still a link" test -L file_link.dmc
check "link to a file: the target replaced" cmp -s real/target.dmc synced.dmc
check "link to a file: the target's mode kept" test "$(stat -c %a real/target.dmc)" = 640

# Inputs that are not regular files: "cannot open file" at once.
mkfifo in_pipe.wav
timeout 20 "$convert" in_pipe.wav x.dmc 2>err.txt
check "FIFO input: exit 1, not a hang" test $? -eq 1
check "FIFO input: cannot open file" grep -qF "kiv-convert: in_pipe.wav: cannot open file" err.txt
"$convert" real x.dmc 2>err.txt
check "directory input: cannot open file" grep -qxF "kiv-convert: real: cannot open file (Is a directory)" err.txt
"$convert" "" x.dmc 2>err.txt
check "empty input name: cannot open file" grep -qF "cannot open file" err.txt
check "no temporary or backup file left" no_leftovers

# Long names: past Windows' 260 characters up to the system's limit, "path too long" past that.
deep="$work"
while [ ${#deep} -lt 600 ]; do deep="$deep/$(printf 'd%.0s' {1..50})"; done
mkdir -p "$deep"
cp short.wav "$deep/in.wav"
"$convert" "$deep/in.wav" "$deep/out.dmc" 2>err.txt
check "a 600-character path: converted" cmp -s "$deep/out.dmc" synced.dmc
"$convert" --info "$deep/in.wav" >/dev/null
check "a 600-character path: --info" test $? -eq 0
too_long="$work/$(printf 'x/%.0s' {1..2100})out.dmc"
"$convert" short.wav "$too_long" 2>err.txt
check "past the system's limit: path too long" grep -qF "path too long" err.txt
"$convert" "${too_long%.dmc}.wav" x.dmc 2>err.txt
check "a source past the limit: path too long" grep -qF "path too long" err.txt
"$convert" "$too_long" x.wav 2>err.txt
check "a .dmc source past the limit: path too long" grep -qF "path too long" err.txt

finish cli_files
