#!/usr/bin/env bash
# Installs what is missing, builds and starts Vigilometer.
# With no display (no DISPLAY or WAYLAND_DISPLAY), it starts the app on a
# virtual X display with a tray host instead, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target vigilometer
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Vigilometer on a virtual X display (Xvfb) with a tray host (trayer)."
  echo "Screenshot it with:  DISPLAY=<display shown below> import -window root shot.png   (Ctrl+C stops it)"
  exec bash scripts/xvfb-session.sh sh -c 'echo "Virtual display: $DISPLAY"; exec ./build/vigilometer "$@"' vigilometer "$@"
fi
exec ./build/vigilometer "$@"
