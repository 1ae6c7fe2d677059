#!/usr/bin/env bash
# Paints the panel gallery under Wine at scale 1 and 2 and turns it into PNGs.
#   tools/toolkit/gallery.sh [build-dir] [out-dir]
# build-dir: a configured Windows build (default build/win32); out-dir default build/panel-gallery.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/win32}
out=${2:-build/panel-gallery}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cmake --build "$build" --target panel_gallery
# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start
for scale in 1 2; do
  wine "$build/tools/toolkit/panel_gallery.exe" "$out" "$scale"
  for name in gallery main; do
    convert "$out/${name}_x$scale.bmp" "$out/${name}_x$scale.png"
    rm -f "$out/${name}_x$scale.bmp"
    echo "$out/${name}_x$scale.png"
  done
done
