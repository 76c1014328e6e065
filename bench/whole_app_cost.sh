#!/usr/bin/env bash
# Whole-app cost: runs Vigilometer idle (dashboard open) for SECONDS (default
# 60) on a virtual display with a tray host, and btop and htop at a 1-second
# refresh in tmux beside it, each in a network namespace of its own with a
# temporary HOME. Prints each one's CPU time as a share of one core and its
# peak resident memory.
#   bash bench/whole_app_cost.sh [SECONDS]
set -uo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}

if [ -z "${VIGIL_BENCH_INNER:-}" ]; then
  bash scripts/build.sh --target vigilometer >/dev/null || exit 1
  ns=(-rn)
  [ "$(id -u)" -eq 0 ] && ns=(-n)
  exec unshare "${ns[@]}" env VIGIL_BENCH_INNER=1 sh -c \
    'ip link set lo up && exec bash scripts/xvfb-session.sh bash bench/whole_app_cost.sh "$0"' "$SECONDS_TO_RUN"
fi

home=$(mktemp -d)
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VIGILOMETER_SETTINGS_FILE="$home/.config/vigilometer/settings.ini"
export VIGILOMETER_PUBLIC_IP_URL=""
# The 2-second ping goes to loopback, as in the end-to-end run.
export VIGILOMETER_PING_HOST=127.0.0.1
# Nothing this run starts may act on the machine's processes.
for tool in ZSH KILL KILLALL RENICE PGREP; do export "VIGILOMETER_TOOL_$tool=/bin/false"; done
export TERM=xterm-256color
unset QT_QPA_PLATFORM
hz=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

./build/vigilometer >"$home/app.log" 2>&1 &
app=$!
sock="vigilbench$$"
tmux -L "$sock" new-session -d -x 160 -y 48 -s htop "exec htop -d 10"
# btop takes its refresh period from its configuration file.
mkdir -p "$XDG_CONFIG_HOME/btop"
printf 'update_ms = 1000\n' >"$XDG_CONFIG_HOME/btop/btop.conf"
tmux -L "$sock" new-session -d -x 160 -y 48 -s btop "exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 btop --utf-force"
sleep 3  # let every one finish starting
htop_pid=$(tmux -L "$sock" list-panes -t htop -F '#{pane_pid}' 2>/dev/null | head -n1)
btop_pid=$(tmux -L "$sock" list-panes -t btop -F '#{pane_pid}' 2>/dev/null | head -n1)

declare -A start
for name in app htop btop; do
  pid_var="${name}_pid"; [ "$name" = app ] && pid=$app || pid=${!pid_var}
  start[$name]=$( [ -n "$pid" ] && cpu_ticks "$pid")
done
sleep "$SECONDS_TO_RUN"

printf '%-12s %14s %16s\n' "program" "CPU (% of 1 core)" "peak RSS (MB)"
for name in app htop btop; do
  pid_var="${name}_pid"; [ "$name" = app ] && pid=$app || pid=${!pid_var}
  end=$( [ -n "$pid" ] && cpu_ticks "$pid")
  if [ -z "$end" ] || [ -z "${start[$name]}" ]; then
    printf '%-12s %14s %16s\n' "$name" "exited" "-"
    continue
  fi
  share=$(awk -v d=$((end - ${start[$name]})) -v hz="$hz" -v s="$SECONDS_TO_RUN" 'BEGIN {printf "%.2f", 100 * d / hz / s}')
  rss=$(awk -v k="$(peak_kb "$pid")" 'BEGIN {printf "%.1f", k / 1024}')
  label=$name; [ "$name" = app ] && label=vigilometer
  printf '%-12s %14s %16s\n' "$label" "$share" "$rss"
done

kill "$app" 2>/dev/null
tmux -L "$sock" kill-server 2>/dev/null
wait "$app" 2>/dev/null
rm -rf "$home"
