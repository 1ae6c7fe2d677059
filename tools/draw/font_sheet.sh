#!/usr/bin/env bash
# Renders the font sheet under Wine and turns it into PNGs, 1:1 and magnified 4 times.
#   tools/draw/font_sheet.sh [build-dir] [out-dir]
# build-dir: a configured Windows build (default build/win32); out-dir default build/font-sheet.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/win32}
out=${2:-build/font-sheet}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cmake --build "$build" --target font_sheet
# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start
wine "$build/tools/draw/font_sheet.exe" "$out/font_sheet.bmp"
convert "$out/font_sheet.bmp" "$out/font_sheet.png"
convert "$out/font_sheet.bmp" -scale 400% "$out/font_sheet_x4.png"
echo "$out/font_sheet.png"
echo "$out/font_sheet_x4.png"
