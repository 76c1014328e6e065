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
# Nothing this run starts may act on the machine's processes.
for tool in ZSH KILL KILLALL RENICE PGREP; do export "VIGILOMETER_TOOL_$tool=/bin/false"; done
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

# The visible 320 x 620 window of the app, if any.
visible_popover() {
  for w in $(xdotool search --onlyvisible --name '^Vigilometer$' 2>/dev/null); do
    if xdotool getwindowgeometry "$w" | grep -q 'Geometry: 320x620'; then echo "$w"; return; fi
  done
}
wait_popover() {  # wait_popover shown|hidden
  for _ in $(seq 1 30); do
    p=$(visible_popover)
    if [ "$1" = shown ] && [ -n "$p" ]; then echo "$p"; return 0; fi
    if [ "$1" = hidden ] && [ -z "$p" ]; then return 0; fi
    sleep 0.1
  done
  return 1
}

popover=""
status_pos=""
for pos in "${icons[@]}"; do
  x=$(echo "$pos" | cut -d+ -f2)
  y=$(echo "$pos" | cut -d+ -f3)
  xdotool mousemove $((x + 11)) $((y + 11)) click 1
  popover=$(wait_popover shown)
  if [ -n "$popover" ]; then status_pos=$pos; break; fi
  # That icon was the preset item: close its menu.
  xdotool key Escape
  sleep 0.5
done
[ -n "$popover" ] || fail "a click on the status item opened no popover"
echo "popover window: $(xdotool getwindowgeometry "$popover" | tr '\n' ' ')"
import -window root "$OUT/e2e_popover.png"
kill -0 "$apid" 2>/dev/null || fail "the app exited after the click"

# Focus in the dashboard keeps the popover; focus in another application closes it.
xdotool windowfocus --sync "$dashboard"
sleep 0.5
[ -n "$(visible_popover)" ] || fail "the popover closed when the dashboard took the focus"
if command -v xmessage >/dev/null 2>&1; then
  xmessage -geometry 200x80+10+700 "another application" >/dev/null 2>&1 &
  other=$!
  other_win=""
  for _ in $(seq 1 50); do
    other_win=$(xdotool search --onlyvisible --name '^xmessage$' 2>/dev/null | head -n1)
    [ -n "$other_win" ] && break
    sleep 0.1
  done
  [ -n "$other_win" ] || fail "the other application did not start"
  xdotool windowfocus --sync "$other_win"
  wait_popover hidden || fail "the popover stayed open when another application took the focus"
  echo "popover closed when another application took the focus"
  kill "$other" 2>/dev/null
  # Open it again for the screenshot.
  xdotool mousemove $(( $(echo "$status_pos" | cut -d+ -f2) + 11 )) $(( $(echo "$status_pos" | cut -d+ -f3) + 11 )) click 1
  wait_popover shown >/dev/null || fail "a second click opened no popover"
fi
import -window root "$OUT/e2e_popover_again.png"

# The other icon is the "Performance Presets" item: show its menu.
for pos in "${icons[@]}"; do
  [ "$pos" = "$status_pos" ] && continue
  x=$(echo "$pos" | cut -d+ -f2)
  y=$(echo "$pos" | cut -d+ -f3)
  xdotool mousemove $((x + 11)) $((y + 11)) click 1
  sleep 1
  import -window root "$OUT/e2e_preset_menu.png"
  xdotool key Escape
  sleep 0.3
done
kill -0 "$apid" 2>/dev/null || fail "the app exited after the preset menu"

kill "$apid"
wait "$apid" 2>/dev/null
rm -rf "$home"
echo "PASS"
