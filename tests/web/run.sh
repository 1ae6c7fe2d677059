#!/usr/bin/env bash
# The web KIV's tests: the engine built with emscripten and compared with native
# kiv-convert under node, then the page itself in Debian's chromium (Playwright).
# usage: tests/web/run.sh NATIVE_KIV_CONVERT
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
native=${1:?usage: tests/web/run.sh NATIVE_KIV_CONVERT}
export KIV_NATIVE_CONVERT=$native

cmake -S . -B build/wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF -DKIV_WERROR=ON >/dev/null
cmake --build build/wasm -j"${KIV_JOBS:-$(nproc)}"

status=0
echo "-- engine under node against native kiv-convert"
node tests/web/wasm_compare_test.js "$root/build/wasm" || status=1
echo "-- kiv-convert under node, its stderr a terminal (script), against native"
work=$(mktemp -d)
mkdir "$work/native" "$work/wasm"  # one name in both, as an include's label comes from it
wav=/usr/share/sounds/alsa/Front_Center.wav
for args in "" "--pad --encoder=trellis" "--loop --format=ca65"; do
  # shellcheck disable=SC2086
  "$native" -q $args "$wav" "$work/native/out.dmc" 2>/dev/null || { echo "native kiv-convert $args failed"; status=1; }
  script -qec "node '$root/build/wasm/cli/kiv-convert.js' $args '$wav' '$work/wasm/out.dmc'" /dev/null >"$work/log" 2>&1 ||
    { echo "kiv-convert.js $args failed:"; tail -c 2000 "$work/log"; status=1; continue; }
  cmp "$work/native/out.dmc" "$work/wasm/out.dmc" || { echo "kiv-convert.js $args: output differs"; status=1; }
done
# A bank set: the include and the images committed as one set on the host's files.
left=/usr/share/sounds/alsa/Front_Left.wav
"$native" -q --fit "$wav" "$left" --bank="$work/native/kit.s" 2>/dev/null || { echo "native kiv-convert --bank failed"; status=1; }
script -qec "node '$root/build/wasm/cli/kiv-convert.js' -q --fit '$wav' '$left' --bank='$work/wasm/kit.s'" /dev/null >"$work/log" 2>&1 ||
  { echo "kiv-convert.js --bank failed:"; tail -c 2000 "$work/log"; status=1; }
for made in kit.s kit.bank0.bin; do
  cmp "$work/native/$made" "$work/wasm/$made" || { echo "kiv-convert.js --bank: $made differs"; status=1; }
done
[ "$(ls "$work/native")" = "$(ls "$work/wasm")" ] || { echo "kiv-convert.js --bank: other files"; ls "$work/native" "$work/wasm"; status=1; }
rm -rf "$work"

echo "-- the page in chromium"
bash scripts/web.sh --build build/site >/dev/null
node tests/web/page_test.js "$root/build/site" "$root/build/web-shots" || status=1
exit $status
