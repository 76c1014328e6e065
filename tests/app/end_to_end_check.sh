#!/usr/bin/env bash
# Runs the real application on the current X display (with a tray host) and
# checks it: it stays up, the dashboard window exists, the status item is in
# the tray and a click on it opens the popover. Saves screenshots.
#   end_to_end_check.sh APP OUTDIR
set -uo pipefail
APP=$1
OUT=$2
mkdir -p "$OUT"

home=$(mktemp -d)
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VIGILOMETER_SETTINGS_FILE="$home/.config/vigilometer/settings.ini"
export VIGILOMETER_PUBLIC_IP_URL=""
export VIGILOMETER_PING_HOST=127.0.0.1
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM

fail() {
  echo "FAIL: $*"
  [ -n "${apid:-}" ] && kill "$apid" 2>/dev/null
  import -window root "$OUT/e2e_failure.png" 2>/dev/null
  echo "--- app output:"; tail -20 "$OUT/app.log" 2>/dev/null
  rm -rf "$home"
  exit 1
}

"$APP" >"$OUT/app.log" 2>&1 &
apid=$!

dashboard=""
for _ in $(seq 1 100); do
  dashboard=$(xdotool search --onlyvisible --name '^Vigilometer Dashboard$' 2>/dev/null | head -n1)
  [ -n "$dashboard" ] && break
  kill -0 "$apid" 2>/dev/null || fail "the app exited during launch"
  sleep 0.1
done
[ -n "$dashboard" ] || fail "no dashboard window"
echo "dashboard window: $(xdotool getwindowgeometry "$dashboard" | tr '\n' ' ')"
sleep 2
kill -0 "$apid" 2>/dev/null || fail "the app did not stay up"
import -window root "$OUT/e2e_launch.png"

# The app's icons docked in the tray host's panel: "+X+Y" absolute positions.
mapfile -t icons < <(xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ {inpanel=1; next}
  inpanel && /\("vigilometer"/ { print $NF }')
[ "${#icons[@]}" -ge 1 ] || fail "no tray icon of the app"
echo "tray icons: ${icons[*]}"

popover=""
for pos in "${icons[@]}"; do
  x=$(echo "$pos" | cut -d+ -f2)
  y=$(echo "$pos" | cut -d+ -f3)
  xdotool mousemove $((x + 11)) $((y + 11)) click 1
  sleep 1
  for w in $(xdotool search --onlyvisible --name '^Vigilometer$' 2>/dev/null); do
    if xdotool getwindowgeometry "$w" | grep -q 'Geometry: 320x620'; then popover=$w; fi
  done
  [ -n "$popover" ] && break
  # That icon was the preset item: close its menu.
  import -window root "$OUT/e2e_preset_menu.png"
  xdotool key Escape
  sleep 0.5
done
[ -n "$popover" ] || fail "a click on the status item opened no popover"
echo "popover window: $(xdotool getwindowgeometry "$popover" | tr '\n' ' ')"
import -window root "$OUT/e2e_popover.png"
kill -0 "$apid" 2>/dev/null || fail "the app exited after the click"

kill "$apid"
wait "$apid" 2>/dev/null
rm -rf "$home"
echo "PASS"
