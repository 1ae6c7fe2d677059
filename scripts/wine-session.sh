# Sourced by the run and test scripts: a private X display and a fresh Wine prefix
# under a temporary directory, both removed again on exit.
#   wine_session_start   sets DISPLAY, WINEPREFIX, WINEDEBUG, HOME, KIV_SESSION_DIR, KIV_AUDIO_CAPTURE
#   wine_session_stop    stops wineserver and Xvfb, removes the directory
#   wine_prefix_fonts    lets the prefix in WINEPREFIX load Wine's own fonts (Marlett, Tahoma)

# Debian's Wine 8.0 looks for its own fonts in "<data dir>\../fonts\"
# (\??\Z:\usr\share\wine\../fonts), a path its file layer never finds, rather than in
# /usr/share/wine/fonts where fonts-wine puts them. So a new prefix has no Marlett,
# and the caption buttons, drawn with it, read "0 1 r". Wine also loads every font in
# the directories listed in HKCU\Software\Wine\Fonts "Path": point that at the
# package's directory.
wine_prefix_fonts() {
  local dir=/usr/share/wine/fonts
  [ -f "$dir/marlett.ttf" ] || { echo "no marlett.ttf in $dir (install fonts-wine)" >&2; return 0; }
  local win="Z:${dir//\//\\}"
  wine reg add 'HKCU\Software\Wine\Fonts' /v Path /t REG_SZ /d "$win" /f >/dev/null 2>&1 || true
}

wine_session_start() {
  KIV_SESSION_DIR=$(mktemp -d /tmp/kiv-wine.XXXXXX)
  export KIV_SESSION_DIR
  export WINEPREFIX="$KIV_SESSION_DIR/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine's sound goes to an ALSA file device, so tests can read what was played.
  export KIV_AUDIO_CAPTURE="$KIV_SESSION_DIR/audio.raw"
  export KIV_WINE_HOME="$KIV_SESSION_DIR/home"
  mkdir -p "$KIV_WINE_HOME"
  # ALSA reads its configuration from HOME inside every Wine process.
  export HOME="$KIV_WINE_HOME"
  cat > "$KIV_WINE_HOME/.asoundrc" <<ASOUND
pcm.!default { type file; slave.pcm "null"; file "$KIV_AUDIO_CAPTURE"; format "raw" }
ASOUND
  if [ -z "${KIV_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 140); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
      Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >"$KIV_SESSION_DIR/xvfb.log" 2>&1 &
      KIV_XVFB_PID=$!
      local tries=0
      while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
      if kill -0 "$KIV_XVFB_PID" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
        export DISPLAY=":$n"
        break
      fi
      KIV_XVFB_PID=
    done
    [ -n "${KIV_XVFB_PID:-}" ] || { echo "cannot start Xvfb" >&2; return 1; }
  fi
  wineboot -i >/dev/null 2>&1 || true
  # Without a window manager Wine takes seconds to destroy each managed window.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  wine_prefix_fonts
  wineserver -w 2>/dev/null || true
}

wine_session_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  [ -n "${KIV_XVFB_PID:-}" ] && kill "$KIV_XVFB_PID" 2>/dev/null && wait "$KIV_XVFB_PID" 2>/dev/null || true
  KIV_XVFB_PID=
  [ -n "${KIV_SESSION_DIR:-}" ] && rm -rf "$KIV_SESSION_DIR"
  KIV_SESSION_DIR=
}
