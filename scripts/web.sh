#!/usr/bin/env bash
# The browser KIV: builds the static site (the engine as WebAssembly, the page,
# its font and palette from the tree) and serves it on 127.0.0.1.
#   scripts/web.sh               builds into build/site and serves it, printing the URL
#   scripts/web.sh --build DIR   writes the site into DIR and exits
#   scripts/web.sh --port N      serves on port N (default 8028)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
site=build/site
serve=true
port=8028
while [ $# -gt 0 ]; do
  case "$1" in
    --build) site=${2:?--build needs a folder}; serve=false; shift 2 ;;
    --port) port=${2:?--port needs a number}; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--port N]" >&2; exit 2 ;;
  esac
done
bash scripts/setup.sh

cmake -S . -B build/wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF >/dev/null
cmake --build build/wasm --target kiv_web kiv_web_single -j"${KIV_JOBS:-$(nproc)}" >/dev/null
mkdir -p build/web-tools
g++ -std=c++20 -O1 -I. web/font_emit.cpp draw/font_data.cpp -o build/web-tools/font_emit
build/web-tools/font_emit >build/web-tools/font.js
node web/build_site.js "$site" "$root/build/wasm" build/web-tools/font.js >/dev/null
if ! $serve; then
  echo "site written to $site"
  exit 0
fi
echo "KIV: http://127.0.0.1:$port/"
cd "$site" && exec python3 -m http.server "$port" --bind 127.0.0.1
