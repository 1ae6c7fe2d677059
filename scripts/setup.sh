#!/usr/bin/env bash
# Installs what building and testing KIV needs on Debian, only what is missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev googletest libbenchmark-dev
          g++-mingw-w64-i686 wine wine32:i386 fonts-wine xvfb xdotool x11-utils sox imagemagick
          ffmpeg cc65 libgme-dev python3 python3-numpy fluidsynth fluid-soundfont-gm hydrogen-drumkits
          alsa-utils espeak-ng clang-format emscripten node-acorn chromium libsndfile1-dev pkg-config
          man-db bash-completion unzip strace)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The npm packages their package-lock.json files pin: fflate for the web page's
# .zip downloads, playwright-core for its tests (driving Debian's chromium).
npm_packages() {
  local root
  root=$(cd "$(dirname "$0")/.." && pwd)
  for dir in "$root/web" "$root/tests/web"; do
    [ -d "$dir/node_modules" ] || (cd "$dir" && npm ci --no-audit --no-fund >/dev/null)
  done
}
if [ ${#missing[@]} -eq 0 ]; then npm_packages; exit 0; fi

echo "installing: ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
npm_packages
