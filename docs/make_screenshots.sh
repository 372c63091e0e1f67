#!/usr/bin/env bash
# Takes docs/help-box.png and docs/error-box.png from the real x64 program
# under Wine on a virtual X display. Not part of the test run.
#   docs/make_screenshots.sh [path/to/lazarix.exe]
# Needs Xvfb, ImageMagick and wine64; the program must be built first
# (cmake --preset windows-x64 && cmake --build --preset windows-x64).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$root/build/windows-x64/lazarix.exe}")
wine=/usr/lib/wine/wine64
convert=/usr/bin/convert
work=$(mktemp -d)

export WINEPREFIX=$work/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
export DISPLAY=:99
mkdir -p "$WINEPREFIX"

Xvfb :99 -screen 0 800x600x24 -nolisten tcp &
xvfb=$!
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1
"$wine" wineboot --init

# Wine's virtual desktop draws the window frames itself, as no window manager
# runs on the bare display. The desktop's colour is then trimmed away.
shoot() {
  local name=$1
  shift
  "$wine" explorer /desktop=shot,640x480 "$exe" "$@" &
  local program=$!
  for _ in $(seq 100); do
    sleep 0.2
    import -window root "$work/full.png"
    # Black around the desktop first, then the desktop's own colour.
    "$convert" "$work/full.png" -trim +repage -shave 1x1 -trim +repage \
      "$work/box.png" 2>/dev/null
    local size
    size=$(identify -format '%wx%h' "$work/box.png")
    if [ "$size" != "638x478" ] && [ "$size" != "1x1" ]; then break; fi
  done
  sleep 1  # let the box finish painting
  import -window root "$work/full.png"
  "$convert" "$work/full.png" -trim +repage -shave 1x1 -trim +repage \
    "$root/docs/$name"
  kill "$program" 2>/dev/null || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  sleep 1
}

shoot help-box.png '/?'
shoot error-box.png
echo "wrote docs/help-box.png and docs/error-box.png"
