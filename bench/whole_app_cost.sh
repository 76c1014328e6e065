#!/usr/bin/env bash
# Whole-app cost. Runs Vigilometer on a virtual display with a tray host, with
# btop and htop at a 1-second refresh in tmux beside it, in a network namespace
# of its own (loopback only) with a temporary HOME. For each screen asked for,
# a fresh app is started, left to settle, then measured for SECONDS; btop and
# htop are measured over the same window. Reports, as a share of one core:
#   own       the program's own threads (utime + stime)
#   total     the same plus its children: reaped ones (cutime + cstime) and
#             those still running at either end of the window
# and the peak resident memory, the GUI thread's longest busy stretch (ms),
# its paint events per second and the longest time it spent publishing one
# sample (telemetry, process table, ping) in ms.
#
#   bash bench/whole_app_cost.sh [options] [SECONDS]
#     --seconds S            length of each measuring window (default 60)
#     --rounds R             measure every screen R times (default 1)
#     --popover TAB[/SUB]    the popover open on TAB (CPU, Network, Disk,
#                            Memory, AI; SUB 0-3 for the AI sub-tab). "all":
#                            every tab and AI sub-tab in turn. Repeatable.
#     --page TITLE           the dashboard on the page TITLE. Repeatable.
#     --idle                 the idle run (dashboard on its launch page); the
#                            default when no --popover or --page is given
#     --extra-processes N    N more sleeping processes for the whole run,
#                            started and ended by this script
#     --soak MINUTES         one long run of the first screen asked for:
#                            descriptors, threads and resident memory of the
#                            app at the start and the end of the window
#     --no-peers             leave btop and htop out
#     --first-launch         start as on a first launch (the onboarding tour
#                            shows); by default the tour counts as done
# Examples:
#   bash bench/whole_app_cost.sh --seconds 30 --popover all
#   bash bench/whole_app_cost.sh --extra-processes 1000 --page Sensors
set -uo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,/^set -uo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; }

if [ -z "${VIGIL_BENCH_INNER:-}" ]; then
  case " $* " in *" --help "*|*" -h "*) usage; exit 0 ;; esac
  bash scripts/build.sh --target vigilometer >/dev/null || exit 1
  ns=(-rn)
  [ "$(id -u)" -eq 0 ] && ns=(-n)
  exec unshare "${ns[@]}" env VIGIL_BENCH_INNER=1 sh -c \
    'ip link set lo up && exec bash scripts/xvfb-session.sh bash bench/whole_app_cost.sh "$@"' sh "$@"
fi

# ---- options ----
window=60
rounds=1
extra=0
soak=0
peers=1
first_launch=0
screens=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) window=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --popover)
      if [ "$2" = all ]; then
        screens+=(popover:CPU popover:Network popover:Disk popover:Memory popover:AI/0 popover:AI/1 popover:AI/2 popover:AI/3)
      else
        screens+=("popover:$2")
      fi
      shift 2 ;;
    --page) screens+=("page:$2"); shift 2 ;;
    --idle) screens+=(idle); shift ;;
    --extra-processes) extra=$2; shift 2 ;;
    --soak) soak=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --first-launch) first_launch=1; shift ;;
    [0-9]*) window=$1; shift ;;
    *) echo "whole_app_cost: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
[ ${#screens[@]} -eq 0 ] && screens=(idle)
if [ "$soak" -gt 0 ] 2>/dev/null; then
  screens=("${screens[0]}")
  rounds=1
  window=$((soak * 60))
fi

# ---- a private home; nothing this run starts may act on the machine ----
home=$(mktemp -d)
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VIGILOMETER_SETTINGS_FILE="$home/.config/vigilometer/settings.ini"
export VIGILOMETER_PUBLIC_IP_URL=""
# A returning user: the onboarding tour (an animated overlay) is done.
if [ "$first_launch" -eq 0 ]; then
  mkdir -p "$(dirname "$VIGILOMETER_SETTINGS_FILE")"
  printf '[General]\nhasCompletedOnboardingTour=true\n' >"$VIGILOMETER_SETTINGS_FILE"
fi
for tool in ZSH KILL KILLALL RENICE PGREP; do export "VIGILOMETER_TOOL_$tool=/bin/false"; done
export TERM=xterm-256color
unset QT_QPA_PLATFORM
# As on a desktop, every group may open ICMP datagram sockets in this namespace.
echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range 2>/dev/null
hz=$(getconf CLK_TCK)

# ---- measuring ----
# Ticks of a process: own (utime + stime) and with children (+ cutime + cstime),
# plus the ticks of its children still running, counted the same way.
own_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
tree_ticks() {
  local pid=$1 sum child
  sum=$(awk '{print $14 + $15 + $16 + $17}' "/proc/$pid/stat" 2>/dev/null) || return
  [ -n "$sum" ] || return
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    sum=$((sum + $(tree_ticks "$child" || echo 0)))
  done
  echo "$sum"
}
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }
threads_of() { awk '/^Threads:/ {print $2}' "/proc/$1/status" 2>/dev/null; }
fds_of() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
share() { awk -v d="$1" -v hz="$hz" -v s="$window" 'BEGIN {printf "%.2f", 100 * d / hz / s}'; }

cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "${sock:-}" ] && tmux -L "$sock" kill-server 2>/dev/null
  if [ ${#sleepers[@]} -gt 0 ]; then kill "${sleepers[@]}" 2>/dev/null; wait "${sleepers[@]}" 2>/dev/null; fi
  rm -rf "$home"
}
sleepers=()
app=""
sock=""
trap cleanup EXIT

# ---- the extra sleeping processes ----
if [ "$extra" -gt 0 ] 2>/dev/null; then
  for _ in $(seq 1 "$extra"); do
    sleep 100000 &
    sleepers+=($!)
  done
  echo "started $extra sleeping processes"
fi

# ---- btop and htop beside the app ----
htop_pid=""
btop_pid=""
if [ "$peers" -eq 1 ]; then
  sock="vigilbench$$"
  tmux -L "$sock" new-session -d -x 160 -y 48 -s htop "exec htop -d 10"
  # btop takes its refresh period from its configuration file.
  mkdir -p "$XDG_CONFIG_HOME/btop"
  printf 'update_ms = 1000\n' >"$XDG_CONFIG_HOME/btop/btop.conf"
  tmux -L "$sock" new-session -d -x 160 -y 48 -s btop "exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 btop --utf-force"
  sleep 1
  htop_pid=$(tmux -L "$sock" list-panes -t htop -F '#{pane_pid}' 2>/dev/null | head -n1)
  btop_pid=$(tmux -L "$sock" list-panes -t btop -F '#{pane_pid}' 2>/dev/null | head -n1)
fi

printf '%-18s %-12s %8s %8s %10s %12s %9s %12s\n' "screen" "program" "own %" "total %" "peak MB" "longest ms" "paints/s" "sampling ms"
results="$home/results"
: >"$results"

# Measures one window of the given app pid and the peers; prints the rows.
measure_window() {
  local label=$1 stall_log=$2
  local -A own0 tot0
  local name pid lines0
  for name in app htop btop; do
    pid_var="${name}_pid"; [ "$name" = app ] && pid=$app || pid=${!pid_var}
    [ -z "$pid" ] && continue
    own0[$name]=$(own_ticks "$pid"); tot0[$name]=$(tree_ticks "$pid")
  done
  lines0=$(wc -l <"$stall_log" 2>/dev/null || echo 0)
  local fd0 th0 rss0
  fd0=$(fds_of "$app"); th0=$(threads_of "$app"); rss0=$(rss_kb "$app")
  sleep "$window"
  for name in app htop btop; do
    pid_var="${name}_pid"; [ "$name" = app ] && pid=$app || pid=${!pid_var}
    [ -z "$pid" ] && continue
    local own1 tot1
    own1=$(own_ticks "$pid"); tot1=$(tree_ticks "$pid")
    if [ -z "$own1" ] || [ -z "${own0[$name]}" ]; then
      printf '%-18s %-12s %8s\n' "$label" "$name" "exited"
      continue
    fi
    local o t rss stall paints prog=$name
    o=$(share $((own1 - own0[$name]))); t=$(share $((tot1 - tot0[$name])))
    rss=$(awk -v k="$(peak_kb "$pid")" 'BEGIN {printf "%.1f", k / 1024}')
    stall="-"; paints="-"; sampling="-"
    if [ "$name" = app ]; then
      prog=vigilometer
      read -r stall paints sampling < <(tail -n +"$((lines0 + 1))" "$stall_log" 2>/dev/null | awk -v s="$window" '
        { for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "longest_ms" && kv[2] > m) m = kv[2]
            if (kv[1] == "sampling_ms" && kv[2] > g) g = kv[2]; if (kv[1] == "paints") p += kv[2] } }
        END { printf "%.2f %.1f %.2f\n", m, p / s, g }')
    fi
    printf '%-18s %-12s %8s %8s %10s %12s %9s %12s\n' "$label" "$prog" "$o" "$t" "$rss" "$stall" "$paints" "$sampling"
    echo "$label $prog $o $t $rss $stall $paints $sampling" >>"$results"
    if [ "$name" = app ]; then
      # Which widget classes painted most over the window, per second.
      tail -n +"$((lines0 + 1))" "$stall_log" 2>/dev/null | awk -v s="$window" -v label="$label" '
        { for (i = 2; i <= NF; i++) if ($i ~ /^top=/) { n = split(substr($i, 5), parts, ",");
            for (j = 1; j <= n; j++) { m = split(parts[j], cp, ":"); name = substr(parts[j], 1, length(parts[j]) - length(cp[m]) - 1)
              c[name] += cp[m] } } }
        END { line = ""; for (k in c) if (c[k] / s >= 1) line = line sprintf(" %s %.0f/s", k, c[k] / s);
              if (line != "") print "  " label " painters:" line }' >>"$home/painters"
    fi
  done
  if [ "$soak" -gt 0 ] 2>/dev/null; then
    printf 'soak %s min: descriptors %s -> %s, threads %s -> %s, resident MB %s -> %s\n' "$soak" \
      "$fd0" "$(fds_of "$app")" "$th0" "$(threads_of "$app")" \
      "$(awk -v k="$rss0" 'BEGIN {printf "%.1f", k / 1024}')" \
      "$(awk -v k="$(rss_kb "$app")" 'BEGIN {printf "%.1f", k / 1024}')"
  fi
}

for round in $(seq 1 "$rounds"); do
  for screen in "${screens[@]}"; do
    args=()
    case "$screen" in
      popover:*) args=(--open-popover "${screen#popover:}") ;;
      page:*) args=(--open-page "${screen#page:}") ;;
    esac
    label=${screen#*:}
    [ "$screen" = idle ] && label=idle
    [ "${screen%%:*}" = popover ] && label="popover $label"
    [ "${screen%%:*}" = page ] && label="page $label"
    stall_log="$home/stall.$round.${screen//[^A-Za-z0-9]/_}.log"
    ./build/vigilometer "${args[@]}" --stall-log "$stall_log" >"$home/app.log" 2>&1 &
    app=$!
    sleep 5  # let it finish starting and build its screens
    if ! kill -0 "$app" 2>/dev/null; then
      echo "vigilometer exited at start:" >&2
      cat "$home/app.log" >&2
      exit 1
    fi
    measure_window "$label" "$stall_log"
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    app=""
  done
done

[ -s "$home/painters" ] && { echo; cat "$home/painters"; }

if [ "$rounds" -gt 1 ]; then
  echo
  echo "mean of $rounds rounds:"
  printf '%-18s %-12s %8s %8s %10s %12s %9s %12s\n' "screen" "program" "own %" "total %" "peak MB" "longest ms" "paints/s" "sampling ms"
  awk '{ n = NF; label = ""; for (i = 1; i <= n - 7; i++) label = label (i > 1 ? " " : "") $i
         k = label "|" $(n-6); c[k]++; o[k] += $(n-5); t[k] += $(n-4); r[k] = ($(n-3) > r[k] ? $(n-3) : r[k])
         if ($(n-2) != "-") { s[k] = ($(n-2) > s[k] ? $(n-2) : s[k]); p[k] += $(n-1); g[k] = ($n > g[k] ? $n : g[k]) } else { s[k] = "-" }
         if (!(k in order)) { order[k] = ++m; keys[m] = k } }
       END { for (j = 1; j <= m; j++) { k = keys[j]; split(k, lp, "|")
             printf "%-18s %-12s %8.2f %8.2f %10.1f %12s %9s %12s\n", lp[1], lp[2], o[k] / c[k], t[k] / c[k], r[k],
                    (s[k] == "-" ? "-" : sprintf("%.2f", s[k])), (s[k] == "-" ? "-" : sprintf("%.1f", p[k] / c[k])),
                    (s[k] == "-" ? "-" : sprintf("%.2f", g[k])) } }' "$results"
fi
