#!/usr/bin/env bash
# Proxy benchmark, run by hand (never a test): the same loopback workloads
# direct, through this application's model proxy, through socat and through
# haproxy twice (as shipped, and set up for bulk relaying: 64 KiB buffers,
# splicing, one thread), printed as one table (see bench/proxy/proxy_bench.cpp
# for the workloads and the haproxy settings).
#   bash bench/proxy_bench.sh [--quick] [--rounds N] [--only 1,4,...]
#        [--turns BYTES,...] [--client-cores LIST] [--server-cores LIST]
#        [--relay-cores LIST]
#   bash bench/proxy_bench.sh --self-test    (the round/verdict logic only)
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
self_test=0
for arg in "$@"; do [ "$arg" = --self-test ] && self_test=1; done
if [ "$self_test" = 0 ]; then
  for tool in socat haproxy; do
    command -v "$tool" >/dev/null || {
      echo "proxy_bench: $tool is missing (bash scripts/install-deps.sh installs it)" >&2
      exit 1
    }
  done
fi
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
