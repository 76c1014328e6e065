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
# sample (telemetry, process table, ping) in ms. At the end, a table of every
# screen (median of the rounds): ours, btop and htop with children counted,
# ours / btop, paints/s and GUI wake-ups/s, then paints per second per widget
# class, and the load average over the run.
#
#   bash bench/whole_app_cost.sh [options] [SECONDS]
#     --seconds S            length of each measuring window (default 60)
#     --rounds R             measure every screen R times (default 1)
#     --popover TAB[/SUB]    the popover open on TAB (CPU, Network, Disk,
#                            Memory, AI; SUB 0-3 for the AI sub-tab). "all":
#                            every tab and AI sub-tab in turn. Repeatable.
#     --page TITLE           the dashboard on the page TITLE. "all": every
#                            page in turn. Repeatable.
#     --idle                 the idle run (dashboard on its launch page); the
#                            default when no other screen is given
#     --tray                 tray only: the dashboard closed, popover closed
#     --minimised            the dashboard minimised, popover closed
#     --crowd N              tray only with N more sleeping processes, started
#                            for that screen only
#     --all                  every screen above: tray (with and without an
#                            engine socket), minimised, as launched, tray with
#                            1000 more processes, each popover tab and AI
#                            sub-tab, each dashboard page
#     --engine WHICH         container engine socket: "none" (the default: no
#                            socket), "fake" (a fixed engine reply served on a
#                            socket of this run) or "both" (each tray screen
#                            twice)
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
#   bash bench/whole_app_cost.sh --all --rounds 3
# Popover screens run with the dashboard closed, so that each screen is one
# window; page screens show the dashboard alone.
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
engine=none
screens=()
all_pages=("AI Hardware" "AI Models" "Performance Presets" "API Sentinel" "AI Co-Pilot" "Sensors" "Memory" "Disk"
  "Network" "Fans" "Power" "History" "System Info" "Help Guide" "Settings")
all_popover=(popover:CPU popover:Network popover:Disk popover:Memory popover:AI/0 popover:AI/1 popover:AI/2 popover:AI/3)
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) window=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --popover)
      if [ "$2" = all ]; then
        screens+=("${all_popover[@]}")
      else
        screens+=("popover:$2")
      fi
      shift 2 ;;
    --page)
      if [ "$2" = all ]; then
        for t in "${all_pages[@]}"; do screens+=("page:$t"); done
      else
        screens+=("page:$2")
      fi
      shift 2 ;;
    --idle) screens+=(idle); shift ;;
    --tray) screens+=(tray); shift ;;
    --minimised|--minimized) screens+=(minimised); shift ;;
    --crowd) screens+=("crowd:$2"); shift 2 ;;
    --engine) engine=$2; shift 2 ;;
    --all)
      screens+=(tray minimised idle crowd:1000 "${all_popover[@]}")
      for t in "${all_pages[@]}"; do screens+=("page:$t"); done
      engine=both
      shift ;;
    --extra-processes) extra=$2; shift 2 ;;
    --soak) soak=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --first-launch) first_launch=1; shift ;;
    [0-9]*) window=$1; shift ;;
    *) echo "whole_app_cost: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
[ ${#screens[@]} -eq 0 ] && screens=(idle)
case "$engine" in none|fake|both) ;; *) echo "whole_app_cost: --engine takes none, fake or both" >&2; exit 2 ;; esac
# Tray screens run once per engine state asked for; the others without a socket
# unless only the fake engine was asked for.
expanded=()
for screen in "${screens[@]}"; do
  case "$screen:$engine" in
    tray:both|crowd:*:both) expanded+=("$screen@none" "$screen@fake") ;;
    *:fake) expanded+=("$screen@fake") ;;
    *) expanded+=("$screen@none") ;;
  esac
done
screens=("${expanded[@]}")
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
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- the container engine ----
# No socket: $DOCKER_HOST names one nobody made. The fake engine: socat serves
# a fixed reply (two running containers) on a socket of this run; the
# container CLI is never what answers.
no_engine="unix://$home/no-engine.sock"
engine_sock="$home/engine.sock"
engine_pid=""
start_engine() {
  [ -n "$engine_pid" ] && return 0
  command -v socat >/dev/null 2>&1 || { echo "whole_app_cost: socat is needed for --engine fake" >&2; exit 77; }
  local body='[{"Id":"0a1b2c3d4e5f60718293a4b5c6d7e8f9","Names":["/my-chroma"],"Image":"chromadb/chroma","State":"running","Status":"Up 2 hours","Ports":[{"IP":"0.0.0.0","PrivatePort":8000,"PublicPort":8000,"Type":"tcp"}]},{"Id":"1b2c3d4e5f60718293a4b5c6d7e8f90a","Names":["/qdrant"],"Image":"qdrant/qdrant","State":"running","Status":"Up 2 hours","Ports":[]}]'
  printf 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s' "${#body}" "$body" >"$home/engine.reply"
  socat UNIX-LISTEN:"$engine_sock",fork,unlink-early SYSTEM:"cat '$home/engine.reply'; sleep 0.05" 2>/dev/null &
  engine_pid=$!
  for _ in $(seq 1 50); do [ -S "$engine_sock" ] && break; sleep 0.05; done
}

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
  [ -n "${engine_pid:-}" ] && kill "$engine_pid" 2>/dev/null && wait "$engine_pid" 2>/dev/null
  if [ ${#crowd[@]} -gt 0 ]; then kill "${crowd[@]}" 2>/dev/null; wait "${crowd[@]}" 2>/dev/null; fi
  if [ ${#sleepers[@]} -gt 0 ]; then kill "${sleepers[@]}" 2>/dev/null; wait "${sleepers[@]}" 2>/dev/null; fi
  rm -rf "$home"
}
sleepers=()
crowd=()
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

printf '%-26s %-12s %8s %8s %10s %12s %9s %12s\n' "screen" "program" "own %" "total %" "peak MB" "longest ms" "paints/s" "sampling ms"
results="$home/results"
summary="$home/summary"  # label<TAB>program<TAB>total<TAB>paints/s<TAB>wake-ups/s
: >"$results"
: >"$summary"

# Sums a stall log's FIELD (FIELD=name:count,name:count...) from line FROM on
# over the window, and prints "  LABEL KIND: name rate/s ..." for the names
# counted at least MIN times a second (rates printed with FORMAT); nothing
# when there are none.
top_per_second() {  # STALL_LOG FROM LABEL FIELD MIN FORMAT KIND
  tail -n +"$2" "$1" 2>/dev/null | awk -v s="$window" -v label="$3" -v key="$4=" -v min="$5" -v fmt="$6" -v kind="$7" '
    { for (i = 2; i <= NF; i++) if (index($i, key) == 1) { n = split(substr($i, length(key) + 1), parts, ",");
        for (j = 1; j <= n; j++) { m = split(parts[j], cp, ":"); name = substr(parts[j], 1, length(parts[j]) - length(cp[m]) - 1)
          c[name] += cp[m] } } }
    END { line = ""; for (k in c) if (c[k] / s >= min) line = line sprintf(" %s " fmt "/s", k, c[k] / s);
          if (line != "") print "  " label " " kind ":" line }'
}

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
      printf '%-26s %-12s %8s\n' "$label" "$name" "exited"
      continue
    fi
    local o t rss stall paints prog=$name
    o=$(share $((own1 - own0[$name]))); t=$(share $((tot1 - tot0[$name])))
    rss=$(awk -v k="$(peak_kb "$pid")" 'BEGIN {printf "%.1f", k / 1024}')
    stall="-"; paints="-"; sampling="-"; wakeups="-"
    if [ "$name" = app ]; then
      prog=vigilometer
      read -r stall paints sampling wakeups < <(tail -n +"$((lines0 + 1))" "$stall_log" 2>/dev/null | awk -v s="$window" '
        { for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "longest_ms" && kv[2] > m) m = kv[2]
            if (kv[1] == "sampling_ms" && kv[2] > g) g = kv[2]; if (kv[1] == "paints") p += kv[2]
            if (kv[1] == "wakeups") w += kv[2] } }
        END { printf "%.2f %.1f %.2f %.1f\n", m, p / s, g, w / s }')
    fi
    printf '%-26s %-12s %8s %8s %10s %12s %9s %12s\n' "$label" "$prog" "$o" "$t" "$rss" "$stall" "$paints" "$sampling"
    echo "$label $prog $o $t $rss $stall $paints $sampling" >>"$results"
    printf '%s\t%s\t%s\t%s\t%s\n' "$label" "$prog" "$t" "$paints" "$wakeups" >>"$summary"
    if [ "$name" = app ]; then
      # Which widget classes painted most over the window, and which timers
      # woke the GUI thread most, per second.
      top_per_second "$stall_log" "$((lines0 + 1))" "$label" top 1 '%.0f' painters >>"$home/painters"
      top_per_second "$stall_log" "$((lines0 + 1))" "$label" timer_top 0.5 '%.1f' timers >>"$home/timers"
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
  for entry in "${screens[@]}"; do
    screen=${entry%@*}
    socket_state=${entry##*@}
    args=()
    label=$screen
    case "$screen" in
      idle) label="as launched" ;;
      tray) args=(--dashboard closed); label="tray only" ;;
      minimised) args=(--dashboard minimised); label="minimised" ;;
      crowd:*) args=(--dashboard closed); label="tray +${screen#crowd:} processes" ;;
      popover:*) args=(--dashboard closed --open-popover "${screen#popover:}"); label="popover ${screen#popover:}" ;;
      page:*) args=(--open-page "${screen#page:}"); label="page ${screen#page:}" ;;
    esac
    if [ "$socket_state" = fake ]; then
      start_engine
      export DOCKER_HOST="unix://$engine_sock"
      [ "$engine" = fake ] || label="$label, engine"
    else
      export DOCKER_HOST="$no_engine"
      [ "$engine" = both ] && case "$screen" in tray|crowd:*) label="$label, no engine" ;; esac
    fi
    if [ "${screen%%:*}" = crowd ]; then
      for _ in $(seq 1 "${screen#crowd:}"); do
        sleep 100000 &
        crowd+=($!)
      done
    fi
    stall_log="$home/stall.$round.${entry//[^A-Za-z0-9]/_}.log"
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
    if [ ${#crowd[@]} -gt 0 ]; then
      kill "${crowd[@]}" 2>/dev/null
      wait "${crowd[@]}" 2>/dev/null
      crowd=()
    fi
  done
done

[ -s "$home/painters" ] && { echo; cat "$home/painters"; }
[ -s "$home/timers" ] && { echo; cat "$home/timers"; }

if [ "$rounds" -gt 1 ]; then
  echo
  echo "mean of $rounds rounds:"
  printf '%-26s %-12s %8s %8s %10s %12s %9s %12s\n' "screen" "program" "own %" "total %" "peak MB" "longest ms" "paints/s" "sampling ms"
  awk '{ n = NF; label = ""; for (i = 1; i <= n - 7; i++) label = label (i > 1 ? " " : "") $i
         k = label "|" $(n-6); c[k]++; o[k] += $(n-5); t[k] += $(n-4); r[k] = ($(n-3) > r[k] ? $(n-3) : r[k])
         if ($(n-2) != "-") { s[k] = ($(n-2) > s[k] ? $(n-2) : s[k]); p[k] += $(n-1); g[k] = ($n > g[k] ? $n : g[k]) } else { s[k] = "-" }
         if (!(k in order)) { order[k] = ++m; keys[m] = k } }
       END { for (j = 1; j <= m; j++) { k = keys[j]; split(k, lp, "|")
             printf "%-26s %-12s %8.2f %8.2f %10.1f %12s %9s %12s\n", lp[1], lp[2], o[k] / c[k], t[k] / c[k], r[k],
                    (s[k] == "-" ? "-" : sprintf("%.2f", s[k])), (s[k] == "-" ? "-" : sprintf("%.1f", p[k] / c[k])),
                    (s[k] == "-" ? "-" : sprintf("%.2f", g[k])) } }' "$results"
fi

# ---- the side-by-side table ----
# Median over the rounds of each figure; % of one core with children counted.
echo
echo "side by side (median of $rounds round(s), ${window} s windows, % of one core, children counted):"
awk -F'\t' '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > t + 0; j--) a[j + 1] = a[j]; a[j + 1] = t }
    if (n == 0) return "-"
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { k = $1; if (!(k in seen)) { seen[k] = 1; order[++m] = k }
    v[k "|" $2] = v[k "|" $2] " " $3
    if ($2 == "vigilometer") { p[k] = p[k] " " $4; w[k] = w[k] " " $5 } }
  END {
    printf "| %-30s | %6s | %6s | %6s | %11s | %8s | %13s |\n", "state", "ours", "btop", "htop", "ours / btop", "paints/s", "wake-ups/s"
    printf "|%s|%s|%s|%s|%s|%s|%s|\n", "--------------------------------", "--------", "--------", "--------", "-------------", "----------", "---------------"
    for (i = 1; i <= m; i++) { k = order[i]
      ours = median(v[k "|vigilometer"]); bt = median(v[k "|btop"]); ht = median(v[k "|htop"])
      ratio = (bt != "-" && bt + 0 > 0 && ours != "-") ? sprintf("%.1f", ours / bt) : "-"
      printf "| %-30s | %6s | %6s | %6s | %11s | %8s | %13s |\n", k,
             ours == "-" ? "-" : sprintf("%.2f", ours), bt == "-" ? "-" : sprintf("%.2f", bt),
             ht == "-" ? "-" : sprintf("%.2f", ht), ratio, median(p[k]), median(w[k]) } }' "$summary"
echo "load average at the start: $load_start; at the end: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
