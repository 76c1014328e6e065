#!/usr/bin/env bash
# Proxy benchmark, run by hand: the same loopback workloads direct, through
# this application's model proxy, through socat and through haproxy, printed
# as one table (see bench/proxy/proxy_bench.cpp for the workloads).
#   bash bench/proxy_bench.sh [--quick] [--rounds N] [--turns BYTES,...]
#        [--client-cores LIST] [--server-cores LIST] [--relay-cores LIST]
# The load generator, the stand-in server and the relays are pinned to the
# stated cores (default 0-2, 3-5 and 6); all targets run in one run, three
# rounds, medians, with the load average printed beside the table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
for tool in socat haproxy; do
  command -v "$tool" >/dev/null || { echo "proxy_bench: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
cmake --build "$build" -j3 --target proxy_bench proxy_bench_relay >/dev/null
exec "$build/proxy_bench" "$@"
