#!/usr/bin/env bash
# Builds kiv.exe and starts it under Wine. Uses the current X display when there is
# one; otherwise starts a private Xvfb (useful only for scripted runs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build/win32-run -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DKIV_TESTS=OFF >/dev/null
cmake --build build/win32-run --target kiv -j"$(nproc)"
exe=build/win32-run/app/kiv.exe
[ -f "$exe" ] || { echo "kiv.exe was not built" >&2; exit 1; }

export WINEDEBUG=${WINEDEBUG:--all}
# A prefix of KIV's own, so the user's ~/.wine is left alone.
export WINEPREFIX=${WINEPREFIX:-$(pwd)/build/wineprefix}
# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<'EOF'
no display: kiv.exe runs on a private Xvfb, where nothing can be seen, until Ctrl+C
(useful only for scripted runs). To work without a display:
  ./scripts/web.sh        the web page, KIV in a browser
  kiv-convert --help      the converter (./scripts/install.sh installs it)
EOF
  trap wine_session_stop EXIT
  wine_session_start
else
  wine_prefix_fonts
fi
wine "$exe" "$@"
