#!/usr/bin/env bash
# Runs the test suite while its processes are stopped now and then, the way a
# virtual machine loses its processor to the host: every 50-300 ms each
# process the run started (ctest's descendants: the tests and whatever they
# started) is, by chance, stopped (SIGSTOP) for 10-120 ms and resumed. Tests
# that read the clock where they should wait for an event fail here long
# before they fail on a slow CI machine. No other process is touched.
#   bash scripts/stalled-tests.sh [ctest arguments...]
# BUILD_DIR picks the build folder (default: ./build, built beforehand).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${BUILD_DIR:-build}" && pwd)

# The descendants of process $1 (not $1 itself).
descendants() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      for (p in parent) {
        q = parent[p]
        while (q != root && q in parent && q > 1) q = parent[q]
        if (q == root) print p
      }
    }'
}

stopper() {
  trap 'exit 0' TERM
  while :; do
    local chosen=()
    for pid in $(descendants "$1"); do
      ((RANDOM % 2)) && chosen+=("$pid")
    done
    ((${#chosen[@]})) && kill -STOP "${chosen[@]}" 2>/dev/null || true
    sleep "0.$(printf '%03d' $((10 + RANDOM % 111)))"
    ((${#chosen[@]})) && kill -CONT "${chosen[@]}" 2>/dev/null || true
    sleep "0.$(printf '%03d' $((50 + RANDOM % 251)))"
  done
}

cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@" &
ctest_pid=$!
stopper "$ctest_pid" &
stopper_pid=$!
# Nothing of the run may stay stopped, also when the run is interrupted.
trap 'kill "$stopper_pid" 2>/dev/null; wait "$stopper_pid" 2>/dev/null; for p in $(descendants "$ctest_pid"); do kill -CONT "$p" 2>/dev/null; done' EXIT
status=0
wait "$ctest_pid" || status=$?
exit "$status"
