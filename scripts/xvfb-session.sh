#!/usr/bin/env bash
# Starts a virtual X display with a tray host and runs a command in it:
#   scripts/xvfb-session.sh COMMAND [ARGS...]
# The display and the tray host are stopped when the command ends. DISPLAY is
# set for the command; the tray host's panel sits at the top right.
set -uo pipefail

for tool in Xvfb trayer; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "xvfb-session: $tool is not installed (run scripts/install-deps.sh)" >&2
    exit 77
  fi
done

WIDTH=${VIGIL_SCREEN_WIDTH:-1280}
HEIGHT=${VIGIL_SCREEN_HEIGHT:-800}
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${WIDTH}x${HEIGHT}x24" -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 1 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
display=$(head -n1 "$fdfile")
rm -f "$fdfile"
if [ -z "$display" ]; then
  echo "xvfb-session: the virtual display did not start" >&2
  kill "$xpid" 2>/dev/null
  exit 77
fi
export DISPLAY=":$display"

trayer --edge top --align right --widthtype pixel --width 160 --height 24 \
  --SetDockType true --transparent true --alpha 0 --tint 0x1e1e22 >/dev/null 2>&1 &
tpid=$!
sleep 0.5

cleanup() {
  kill "$tpid" 2>/dev/null
  kill "$xpid" 2>/dev/null
  wait "$tpid" "$xpid" 2>/dev/null
}
trap cleanup EXIT INT TERM

"$@"
exit $?
