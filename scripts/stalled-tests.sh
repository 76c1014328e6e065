#!/usr/bin/env bash
# Runs the test suite while test processes are stopped now and then, the way
# a virtual machine loses its processor to the host: every 50-300 ms each
# running process started from the build folder is, by chance, stopped
# (SIGSTOP) for 10-120 ms and resumed. Tests that read the clock where they
# should wait for an event fail here long before they fail on a slow CI
# machine. Only processes whose executable lies in the build folder are
# touched.
#   bash scripts/stalled-tests.sh [ctest arguments...]
# BUILD_DIR picks the build folder (default: ./build, built beforehand).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${BUILD_DIR:-build}" && pwd)

ours() {
  find /proc/[0-9]*/exe -maxdepth 0 -lname "$build/*" 2>/dev/null | cut -d/ -f3
}

stopper() {
  trap 'exit 0' TERM
  while :; do
    local chosen=()
    for pid in $(ours); do
      ((RANDOM % 2)) && chosen+=("$pid")
    done
    ((${#chosen[@]})) && kill -STOP "${chosen[@]}" 2>/dev/null || true
    sleep "0.$(printf '%03d' $((10 + RANDOM % 111)))"
    ((${#chosen[@]})) && kill -CONT "${chosen[@]}" 2>/dev/null || true
    sleep "0.$(printf '%03d' $((50 + RANDOM % 251)))"
  done
}

stopper &
stopper_pid=$!
# Nothing may stay stopped once the run ends.
trap 'kill "$stopper_pid" 2>/dev/null; wait "$stopper_pid" 2>/dev/null; for p in $(ours); do kill -CONT "$p" 2>/dev/null; done' EXIT

cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"
