#!/usr/bin/env bash
# Proxy benchmark, run by hand (never a test): the same loopback workloads
# direct, through this application's model proxy, through socat and through
# haproxy twice (as shipped, and set up for bulk relaying: 64 KiB buffers,
# splicing, one thread), printed as one table (see bench/proxy/proxy_bench.cpp
# for the workloads and the haproxy settings).
#   bash bench/proxy_bench.sh --help          (the options)
#   bash bench/proxy_bench.sh --self-test     (the round/verdict logic only)
# The load generator, the stand-in server and the relays are pinned to the
# stated cores (default: split from the cores this script may run on, so
# `taskset -c 2-7 bash bench/proxy_bench.sh` stays on 2-7). Every round runs
# every target once, in an order turned by one place each round; three rounds
# by default. Each figure shows its median and the rounds each relay won;
# ours gets a verdict against each haproxy only where one side won most
# rounds. --quick: smaller workloads for a smoke check (a few minutes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

usage() {
  cat <<'TEXT'
usage: bash bench/proxy_bench.sh [OPTION]...
Runs the proxy workloads direct, through this application's model proxy,
through socat and through haproxy (as shipped, and set up for bulk relaying),
and prints one table. Builds proxy_bench and proxy_bench_relay first.

  --quick               smaller workloads, for a smoke check (a few minutes)
  --rounds N            rounds of every target (default 3)
  --only 1,4,...        only these workloads (1 to 7)
  --turns BYTES,...     our proxy once per per-turn read budget given
  --stream-lines N      lines of the token stream of workload 4
  --mixed-streams N     concurrent token streams of workload 5
  --client-cores LIST   cores of the load generator  (taskset list, e.g. 2-3)
  --server-cores LIST   cores of the stand-in server
  --relay-cores LIST    cores of the relay under test
  --self-test           checks the round and verdict logic of an already
                        built proxy_bench; runs no workload, builds nothing
  --help                this text

BUILD_DIR picks the build folder (default: build). socat and haproxy come
from bash scripts/install-deps.sh.
TEXT
}

self_test=0
for arg in "$@"; do
  case "$arg" in
    --help|-h) usage; exit 0 ;;
    --self-test) self_test=1 ;;
  esac
done
if [ "$self_test" = 1 ]; then
  if [ ! -x "$build/proxy_bench" ]; then
    echo "proxy_bench: $build/proxy_bench is not built (bash bench/proxy_bench.sh builds it; or set BUILD_DIR)" >&2
    exit 1
  fi
  exec "$build/proxy_bench" --self-test
fi
for tool in socat haproxy; do
  command -v "$tool" >/dev/null || {
    echo "proxy_bench: $tool is missing (bash scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  echo "proxy_bench: no configured build in $build (run bash scripts/build.sh first, or set BUILD_DIR)" >&2
  exit 1
fi
log=$(mktemp)
if ! cmake --build "$build" -j3 --target proxy_bench proxy_bench_relay >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  rm -f "$log"
  echo "proxy_bench: building proxy_bench and proxy_bench_relay in $build failed (they need VIGIL_BUILD_BENCH=ON)" >&2
  exit 1
fi
rm -f "$log"
exec "$build/proxy_bench" "$@"
