#!/usr/bin/env bash
# Runs the real application on the current X display (with a tray host) and
# walks all of it:
#   1. first launch: the tour opens; Next through its six steps, waiting for
#      the sidebar walk and the popover walk;
#   2. every sidebar page of the persona, one screenshot each, checked for the
#      "coming soon" fallback;
#   3. the status item opens the popover; every tab and every AI sub-tab;
#      focus in another application closes it; the preset menu opens;
#   4. the app is started again once per other persona for its pages;
#   5. and once under the "Light" and once under the "Ink" theme for the
#      pages of the first persona, with the same checks;
#   6. twice with the popover opened at launch (--open-popover, and the tour
#      resumed on its popover step): it must come under the status icon and
#      above the dashboard.
# On every page the app's layout report (--layout-log) must show the page
# reachable whole and no list of the page empty or cut. AI Co-Pilot is watched
# for 5 s (through refresh cycles of the services), its audit block must show
# ink where the report places it, and a question asked there must show, then
# its answer, in sight.
# Throughout: the app stays up, and its console has no Qt warning about
# layouts, painting or connections. The peak resident memory of each run is
# printed. Screenshots go to OUTDIR.
#   end_to_end_check.sh APP OUTDIR CLICKMAP
# CLICKMAP (from the test) says where the rows and buttons are; see end_to_end_test.cpp.
# VIGIL_E2E_ALLOW_FALLBACK=1 lists fallback pages instead of failing on them.
set -uo pipefail
APP=$1
OUT=$2
MAP=$3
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
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
settings=$VIGILOMETER_SETTINGS_FILE

apid=""
run=""
fallbacks=()
peak_kb=0
started=$SECONDS

fail() {
  echo "FAIL: $*"
  import -window root "$OUT/e2e_failure.png" 2>/dev/null
  [ -n "$apid" ] && kill "$apid" 2>/dev/null
  echo "--- app output ($run):"; tail -20 "$OUT/app_$run.log" 2>/dev/null
  rm -rf "$home"
  exit 1
}
alive() { kill -0 "$apid" 2>/dev/null || fail "the app exited ($1)"; }
setting() { sed -n "s/^$1=//p" "$settings" 2>/dev/null | tail -n1; }
wait_setting() {  # KEY VALUE [tenths]
  for _ in $(seq 1 "${3:-30}"); do
    [ "$(setting "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
slug() { echo "$1" | tr -c 'A-Za-z0-9\n' '_' | sed 's/_*$//'; }

# Click map: "row PERSONA TITLE top|bottom X Y", "next STEP X Y", "tab I X Y", "subtab I X Y".
declare -A next_x next_y tab_x tab_y sub_x sub_y
while IFS=$'\t' read -r kind a b c d e; do
  case $kind in
    next) next_x[$a]=$b; next_y[$a]=$c ;;
    tab) tab_x[$a]=$b; tab_y[$a]=$c ;;
    subtab) sub_x[$a]=$b; sub_y[$a]=$c ;;
  esac
done <"$MAP"
[ "${#next_x[@]}" -eq 6 ] || fail "the click map has no tour buttons"

launch() {  # RUN-NAME [ARGS...]
  run=$1
  shift
  layout_log="$OUT/layout_$run.log"
  : >"$layout_log"
  "$APP" --layout-log "$layout_log" "$@" >"$OUT/app_$run.log" 2>&1 &
  apid=$!
  dashboard=""
  for _ in $(seq 1 100); do
    dashboard=$(xdotool search --onlyvisible --name '^Vigilometer Dashboard$' 2>/dev/null | head -n1)
    [ -n "$dashboard" ] && break
    alive "during launch"
    sleep 0.1
  done
  [ -n "$dashboard" ] || fail "no dashboard window"
  eval "$(xdotool getwindowgeometry --shell "$dashboard" | sed 's/^/D/')"
  [ "$DWIDTH" -ge 960 ] && [ "$DHEIGHT" -ge 700 ] || fail "the dashboard is ${DWIDTH}x$DHEIGHT"
  sleep 1
}

click_dashboard() { xdotool mousemove $((DX + $1)) $((DY + $2)) click 1; }

stop_app() {
  local hwm
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$apid/status" 2>/dev/null)
  echo "peak resident memory ($run): $((hwm / 1024)) MB"
  [ "${hwm:-0}" -gt "$peak_kb" ] && peak_kb=$hwm
  kill "$apid"
  wait "$apid" 2>/dev/null
  apid=""
}

# The share of the page area (below the title) that is not the plain
# background: the fallback page is a single line of text above it. The
# background is read from the content column's bottom-right margin, so the
# check holds under every theme.
page_ink() {
  local bg
  bg=$(convert "$1" -format "%[pixel:p{945,690}]" info: 2>/dev/null)
  convert "$1" -crop 660x480+265+170 +repage -fuzz 4% -fill black -opaque "${bg:-rgb(15,18,26)}" \
    -fill white +opaque black -colorspace gray -format "%[fx:mean]" info: 2>/dev/null
}

# The newest line of the layout report once another has been written (the
# report is written four times a second; callers wait for the screen to
# settle first), so that it describes the screen after the last action.
fresh_layout() {
  local before
  before=$(wc -l <"$layout_log")
  for _ in $(seq 1 30); do
    [ "$(wc -l <"$layout_log")" -gt "$before" ] && break
    sleep 0.1
  done
  tail -n1 "$layout_log"
}
layout_field() { printf '%s\n' "$1" | tr '\t' '\n' | sed -n "s/^$2=//p" | head -n1; }
# The "area=" facts of one list: NAME:HEIGHT:CONTENT:CAP:ROWS:ATEND:X,Y,W,H
layout_area() { printf '%s\n' "$1" | tr '\t' '\n' | sed -n "s/^area=\($2:.*\)/\1/p" | head -n1; }

# The page's own checks in the layout report: the right page, reachable
# whole, no list empty or cut.
check_layout() {  # TITLE [LINE]
  local line=${2:-$(fresh_layout)}
  [ -n "$line" ] || fail "no layout report on $1"
  [ "$(layout_field "$line" page)" = "$1" ] || fail "the layout report is not about $1: $line"
  [ "$(layout_field "$line" problems)" = none ] || fail "$1: $(layout_field "$line" problems) ($line)"
}

# AI Co-Pilot: 5 s through refresh cycles, then the audit block and the chat
# list, and one question asked through the input row.
check_copilot() {  # SHOT-PREFIX
  local line audit messages rect ink rows pos
  sleep 5
  line=$(fresh_layout)
  check_layout "AI Co-Pilot" "$line"
  audit=$(layout_area "$line" auditScroll)
  messages=$(layout_area "$line" messageScroll)
  [ -n "$audit" ] || fail "AI Co-Pilot: no audit block in the layout report ($line)"
  [ -n "$messages" ] || fail "AI Co-Pilot: no chat list in the layout report ($line)"
  [ "$(echo "$audit" | cut -d: -f2)" -ge 100 ] || fail "AI Co-Pilot: the audit block is $(echo "$audit" | cut -d: -f2) tall ($audit)"
  [ "$(echo "$audit" | cut -d: -f5)" -ge 1 ] || fail "AI Co-Pilot: the audit block shows no card ($audit)"
  [ "$(echo "$messages" | cut -d: -f5)" -ge 1 ] || fail "AI Co-Pilot: the chat list shows nothing ($messages)"
  import -window "$dashboard" "$OUT/$1_AI_Co-Pilot_after_5s.png"
  # Where the report puts the audit block, the screen shows cards, not a plain fill.
  rect=$(echo "$audit" | cut -d: -f7 | awk -F, '{ printf "%dx%d+%d+%d", $3, $4, $1, $2 }')
  ink=$(convert "$OUT/$1_AI_Co-Pilot_after_5s.png" -crop "$rect" +repage -colorspace gray -format "%[fx:standard_deviation]" info: 2>/dev/null)
  awk -v v="${ink:-0}" 'BEGIN { exit !(v > 0.03) }' || fail "AI Co-Pilot: the audit block is blank on screen (deviation $ink at $rect)"
  echo "AI Co-Pilot after 5 s: audit $audit, chat $messages, audit ink $ink"

  # The page fits the window as it opens: the input row is in sight without
  # scrolling (the audit block's cards scroll inside it). Ask there.
  pos=$(layout_field "$line" input)
  [ -n "$pos" ] && [ "$pos" != - ] || fail "AI Co-Pilot: the input row is not in the window as the page opens ($line)"
  xdotool windowfocus --sync "$dashboard" 2>/dev/null
  click_dashboard "${pos%,*}" "${pos#*,}"
  sleep 0.2
  xdotool type --delay 20 "battery?"
  xdotool key Return
  # The question and the typing row at once (the answer takes 0.8 s).
  sleep 0.3
  import -window "$dashboard" "$OUT/$1_AI_Co-Pilot_question.png"
  for _ in $(seq 1 60); do
    sleep 0.25
    line=$(fresh_layout)
    messages=$(layout_area "$line" messageScroll)
    rows=$(echo "$messages" | cut -d: -f5)
    [ "${rows:-0}" -ge 3 ] && [ "$(echo "$messages" | cut -d: -f6)" = 1 ] && break
  done
  check_layout "AI Co-Pilot" "$line"
  [ "${rows:-0}" -eq 3 ] || fail "AI Co-Pilot: the chat list shows $rows rows after a question ($messages)"
  [ "$(echo "$messages" | cut -d: -f6)" = 1 ] || fail "AI Co-Pilot: the chat list is not at its newest row ($messages)"
  sleep 1
  line=$(fresh_layout)
  check_layout "AI Co-Pilot" "$line"
  messages=$(layout_area "$line" messageScroll)
  [ "$(echo "$messages" | cut -d: -f6)" = 1 ] || fail "AI Co-Pilot: the answer is not in sight ($messages)"
  # The page followed the longer list: the input row is still in the window.
  [ "$(layout_field "$line" input)" != - ] || fail "AI Co-Pilot: the input row left the window after a question ($line)"
  import -window "$dashboard" "$OUT/$1_AI_Co-Pilot_answer.png"
  echo "AI Co-Pilot after a question: chat $messages"
}

visit_pages() {  # PERSONA [SHOT-PREFIX]
  local persona=$1 prefix=${2:-$(slug "$1")} kind p title where x y shot ink n=0 before
  while IFS=$'\t' read -r kind p title where x y; do
    [ "$kind" = row ] && [ "$p" = "$persona" ] || continue
    # Rows below the fold are reached by scrolling the sidebar to its end.
    xdotool mousemove $((DX + 115)) $((DY + 350))
    if [ "$where" = bottom ]; then xdotool click --repeat 15 --delay 5 5; else xdotool click --repeat 15 --delay 5 4; fi
    sleep 0.2
    click_dashboard "$x" "$y"
    sleep 0.7
    alive "on the page $title"
    shot="$OUT/${prefix}_$(slug "$title").png"
    import -window "$dashboard" "$shot" || fail "no screenshot of $title"
    ink=$(page_ink "$shot")
    if awk -v v="${ink:-0}" 'BEGIN { exit !(v < 0.002) }'; then
      fallbacks+=("$prefix: $title")
      echo "page $prefix / $title: FALLBACK (page ink $ink)"
    else
      echo "page $prefix / $title: ok (page ink $ink)"
    fi
    check_layout "$title"
    [ "$title" = "AI Co-Pilot" ] && check_copilot "$prefix"
    n=$((n + 1))
  done <"$MAP"
  [ "$n" -gt 0 ] || fail "no sidebar rows for $persona in the click map"
}

# The visible 320 x 620 window of the app, if any.
visible_popover() {
  for w in $(xdotool search --onlyvisible --name '^Vigilometer$' 2>/dev/null); do
    if xdotool getwindowgeometry "$w" | grep -q 'Geometry: 320x620'; then echo "$w"; return; fi
  done
}
wait_popover() {  # wait_popover shown|hidden [tenths]
  for _ in $(seq 1 "${2:-30}"); do
    p=$(visible_popover)
    if [ "$1" = shown ] && [ -n "$p" ]; then echo "$p"; return 0; fi
    if [ "$1" = hidden ] && [ -z "$p" ]; then return 0; fi
    sleep 0.1
  done
  return 1
}

# ---- 1. first launch: the tour ----
launch first
[ "$(setting showOnboardingTour)" = true ] || fail "the tour did not open at the first launch"
for step in 0 1 2 3; do
  import -window "$dashboard" "$OUT/tour_step_$step.png"
  click_dashboard "${next_x[$step]}" "${next_y[$step]}"
  wait_setting onboardingTourStep $((step + 1)) || fail "Next on step $step did not move the tour"
  sleep 0.6
done
# Step 4 walks the sidebar for 12.5 s; Next works once it has finished.
sleep 5
import -window "$dashboard" "$OUT/tour_step_4.png"
moved=""
for _ in $(seq 1 20); do
  click_dashboard "${next_x[4]}" "${next_y[4]}"
  if wait_setting onboardingTourStep 5 10; then moved=yes; break; fi
done
[ -n "$moved" ] || fail "Next on step 4 never worked"
echo "tour: step 4 left after $((SECONDS - started)) s"
# Step 5 opens the popover, walks its tabs and closes it after 10 s.
popover=$(wait_popover shown 40) || fail "the tour's popover step opened no popover"
sleep 3
import -window root "$OUT/tour_step_5_popover.png"
wait_popover hidden 150 || fail "the tour's popover walk did not close the popover"
import -window root "$OUT/tour_step_5.png"
done_tour=""
for _ in $(seq 1 10); do
  click_dashboard "${next_x[5]}" "${next_y[5]}"
  if wait_setting showOnboardingTour false 10; then done_tour=yes; break; fi
done
[ -n "$done_tour" ] || fail "Get Started did not finish the tour"
[ "$(setting hasCompletedOnboardingTour)" = true ] || fail "finishing the tour did not mark it completed"
[ "$(setting onboardingTourStep)" = 5 ] || fail "finishing the tour moved the step"
sleep 0.5
import -window "$dashboard" "$OUT/tour_finished.png"
echo "tour: finished after $((SECONDS - started)) s"
alive "after the tour"

# ---- 2. the pages of the first persona ----
visit_pages "AI Engineer"

# ---- 3. the status item, the popover's tabs, focus, the preset menu ----
# The app's icons docked in the tray host's panel: "+X+Y" absolute positions.
mapfile -t icons < <(xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ {inpanel=1; next}
  inpanel && /\("vigilometer"/ { print $NF }')
[ "${#icons[@]}" -ge 1 ] || fail "no tray icon of the app"
echo "tray icons: ${icons[*]}"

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
alive "after the click on the status item"

eval "$(xdotool getwindowgeometry --shell "$popover" | sed 's/^/P/')"
for tab in 0 1 2 3 4; do
  xdotool mousemove $((PX + ${tab_x[$tab]})) $((PY + ${tab_y[$tab]})) click 1
  sleep 0.7
  alive "on popover tab $tab"
  [ -n "$(visible_popover)" ] || fail "the popover closed on a click on tab $tab"
  import -window "$popover" "$OUT/popover_tab_$tab.png"
done
for sub in 0 1 2 3; do
  [ -n "${sub_x[$sub]:-}" ] || fail "the click map has no AI sub-tab $sub"
  xdotool mousemove $((PX + ${sub_x[$sub]})) $((PY + ${sub_y[$sub]})) click 1
  sleep 0.7
  alive "on AI sub-tab $sub"
  import -window "$popover" "$OUT/popover_tab_4_ai_$sub.png"
done
# Each click showed another view: a tab (or sub-tab) differs from the one
# before it in most of its upper part, not just in a few changing figures.
differs() {  # A B
  local n
  n=$(compare -metric AE -fuzz 10% "$1[320x420+0+60]" "$2[320x420+0+60]" null: 2>&1 || true)
  n=${n%% *}
  [ "${n%.*}" -ge 5000 ] 2>/dev/null
}
for tab in 1 2 3 4; do
  differs "$OUT/popover_tab_$((tab - 1)).png" "$OUT/popover_tab_$tab.png" ||
    fail "a click on popover tab $tab did not change what the popover shows"
done
for sub in 1 2 3; do
  differs "$OUT/popover_tab_4_ai_$((sub - 1)).png" "$OUT/popover_tab_4_ai_$sub.png" ||
    fail "a click on AI sub-tab $sub did not change what the popover shows"
done
echo "popover: five tabs and four AI sub-tabs shown"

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
alive "after the preset menu"
stop_app

# ---- 4. the other personas, one launch each ----
for persona in "Software Developer" "Content Creator" "Gamer"; do
  mkdir -p "$(dirname "$settings")"
  printf '[General]\nhasCompletedOnboardingTour=true\nshowOnboardingTour=false\nworkspacePersona=%s\n' "$persona" >"$settings"
  launch "$(slug "$persona")"
  [ "$(setting showOnboardingTour)" = false ] || fail "the tour opened again after it was completed"
  visit_pages "$persona"
  stop_app
done

# ---- 5. the "Light" and "Ink" themes, the first persona's pages each ----
for theme in Light Ink; do
  printf '[General]\nhasCompletedOnboardingTour=true\nshowOnboardingTour=false\nworkspacePersona=AI Engineer\nappTheme=%s\n' "$theme" >"$settings"
  launch "theme_$theme"
  [ "$(setting appTheme)" = "$theme" ] || fail "the theme $theme was not kept"
  visit_pages "AI Engineer" "$theme"
  stop_app
done

# ---- 6. the popover opened at launch ----
# Opened before the tray host has docked the status icon, it must end up
# under that icon and above the dashboard, within a few seconds.
popover_under_icon() {  # POPOVER-WINDOW
  local line size pos ix iy iw ih
  eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/Q/')"
  while read -r size pos; do
    iw=${size%%x*}; ih=${size#*x}; ih=${ih%%+*}
    ix=$(echo "$pos" | cut -d+ -f2); iy=$(echo "$pos" | cut -d+ -f3)
    [ "$QY" -eq $((iy + ih)) ] && [ $((ix + iw / 2)) -ge "$QX" ] && [ $((ix + iw / 2)) -lt $((QX + 320)) ] && return 0
  done < <(xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ {inpanel=1; next}
    inpanel && /\("vigilometer"/ { print $(NF-1), $NF }')
  return 1
}
popover_above_dashboard() {  # POPOVER-WINDOW: listed before the dashboard, top-most first
  local top
  top=$(xwininfo -root -children | awk '/^ +0x/ {print $1}' |
    grep -m1 -x -e "$(printf '0x%x' "$1")" -e "$(printf '0x%x' "$dashboard")")
  [ "$top" = "$(printf '0x%x' "$1")" ]
}
for how in open_popover tour_popover_step; do
  if [ "$how" = open_popover ]; then
    printf '[General]\nhasCompletedOnboardingTour=true\nshowOnboardingTour=false\n' >"$settings"
    launch "$how" --open-popover CPU
  else
    printf '[General]\nhasCompletedOnboardingTour=true\nshowOnboardingTour=true\nonboardingTourStep=5\n' >"$settings"
    launch "$how"
  fi
  popover=$(wait_popover shown 50) || fail "$how: no popover at launch"
  placed=""
  for _ in $(seq 1 50); do
    if popover_under_icon "$popover"; then placed=yes; break; fi
    sleep 0.1
  done
  import -window root "$OUT/launch_$how.png"
  [ -n "$placed" ] || fail "$how: the popover is not under the status icon: $(xdotool getwindowgeometry "$popover" | tr '\n' ' ')"
  popover_above_dashboard "$popover" || fail "$how: the popover is behind the dashboard"
  echo "$how: the popover opened under the status icon, above the dashboard"
  stop_app
done

# ---- the console ----
if grep -nE "QLayout|QPainter|QObject::(connect|disconnect)|No such (signal|slot)|QWidget::(setLayout|repaint|paintEngine)|QBackingStore|paint device|Recursive repaint|QGraphicsEffect" \
    "$OUT"/app_*.log >"$OUT/qt_warnings.txt"; then
  cat "$OUT/qt_warnings.txt"
  fail "Qt warned about layouts, painting or connections"
fi

echo "peak resident memory over the walk: $((peak_kb / 1024)) MB"
echo "walk took $((SECONDS - started)) s"
if [ "${#fallbacks[@]}" -gt 0 ]; then
  printf 'fallback page: %s\n' "${fallbacks[@]}"
  [ "${VIGIL_E2E_ALLOW_FALLBACK:-0}" = 1 ] || fail "${#fallbacks[@]} page(s) show the coming-soon fallback"
fi
rm -rf "$home"
echo "PASS"
