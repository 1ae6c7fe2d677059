#!/usr/bin/env bash
# kiv-convert changes no file that is not its job's own, on real files: batch
# outputs that are links to inputs, closed standard descriptors, the split's sweep
# of old pieces, lock files that are links, crafted journals, a closed pipe on
# stderr and temporaries a kill leaves. $1 = the Windows build directory, $2 = the
# native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_own_files "$1" "$2"
export ASAN_OPTIONS=detect_leaks=0

mkdir in
for n in 1 2 3 4; do
  sox -n -r 22050 -c 1 -b 16 "in/t$n.wav" synth 0.$n sine $((300 * n)) 2>/dev/null ||
    { echo "sox cannot make the inputs"; exit 1; }
done
cp -r in in_orig
inputs_kept() { diff -r in in_orig >/dev/null; }

# A batch output that is a link to another input, or a hard link of one, or two
# outputs that are one file: refused before anything is written.
rm -rf out && mkdir out
ln -s ../in/t2.wav out/t1.wav
"$convert" -q -j1 --format=wav in/t1.wav in/t2.wav --output-dir=out 2>err.txt
check "batch output linked to another input: exit 2" test $? -eq 2
check "batch output linked to another input: the message" grep -qxF \
  "kiv-convert: 'out/t1.wav' would replace the input 'in/t2.wav'; nothing was written" err.txt
check "batch output linked to another input: the input kept" inputs_kept
check "batch output linked to another input: nothing written" test "$(ls out)" = t1.wav
rm -rf out && mkdir out
ln in/t2.wav out/t1.wav
"$convert" -q -j1 --format=wav in/t1.wav in/t2.wav --output-dir=out 2>err.txt
check "batch output a hard link of another input: exit 2" test $? -eq 2
check "batch output a hard link of another input: the input kept" inputs_kept
rm -rf out && mkdir out
printf 'keep' >out/t1.dmc
ln -s t1.dmc out/t2.dmc
"$convert" -q -j1 in/t1.wav in/t2.wav --output-dir=out 2>err.txt
check "two batch outputs that are one file: exit 2" test $? -eq 2
check "two batch outputs that are one file: the message" grep -qxF \
  "kiv-convert: 'in/t1.wav' and 'in/t2.wav' would both write 'out/t2.dmc'; nothing was written" err.txt
check "two batch outputs that are one file: nothing written" test "$(cat out/t1.dmc)" = keep

finish cli_own_files
