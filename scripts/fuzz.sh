#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) in the sanitizer build ./build-sanitize
# (the same objects as the sanitizer test suite; scripts/sanitize.sh) and runs
# each for a given time from its seed corpus in fuzz/corpus/<name>. New
# interesting inputs go to build-sanitize/fuzz/corpus/<name> (the checked-in
# seeds stay as they are); a crashing input is saved as
# build-sanitize/fuzz/artifacts/<name>/crash-*.
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Default 20 seconds each, every target. VIGIL_JOBS sets the build's jobs
# and VIGIL_FUZZ_PARALLEL how many targets run at once (default 3).
# Prints executions and crashes per target; fails when any target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds="${1:-20}"
shift || true
jobs="${VIGIL_JOBS:-$(nproc)}"
parallel="${VIGIL_FUZZ_PARALLEL:-3}"
if [ ! -f build-sanitize/build.ninja ] || ! grep -q '^VIGIL_FUZZ:BOOL=ON' build-sanitize/CMakeCache.txt; then
  cmake --preset sanitize --fresh
fi
cmake --build build-sanitize -j "$jobs" --target fuzz_targets

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

run_one() {
  local target="$1" seconds="$2"
  local name="${target#fuzz_}"
  local seeds="fuzz/corpus/$name" work="build-sanitize/fuzz/corpus/$name" artifacts="build-sanitize/fuzz/artifacts/$name"
  mkdir -p "$work" "$artifacts" "$seeds"
  local log="build-sanitize/fuzz/logs/$target.log"
  mkdir -p build-sanitize/fuzz/logs
  local rc=0 stamp="build-sanitize/fuzz/logs/$target.start"
  touch "$stamp"
  "./build-sanitize/$target" "$work" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || rc=$?
  local execs crashes
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  # Only what this run found (earlier finds stay in the folder).
  crashes=$(find "$artifacts" -type f -newer "$stamp" \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  [ "$rc" -ne 0 ] && [ "$crashes" -eq 0 ] && crashes="failed(rc=$rc)"
  printf '%-28s executions %-10s crashes %s\n' "$target" "${execs:-?}" "$crashes"
}
export -f run_one

summary=$(printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds")
echo "$summary" | sort
if echo "$summary" | grep -qv 'crashes 0$'; then
  echo "fuzz: a target crashed; inputs in build-sanitize/fuzz/artifacts/, logs in build-sanitize/fuzz/logs/" >&2
  exit 1
fi
