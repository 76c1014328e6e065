#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang)
# into ./build-sanitize, the fuzz targets included, and runs the whole test
# suite on it. Any sanitizer report
# (memory error, undefined behaviour, leak) fails its test and so the run.
#   bash scripts/sanitize.sh [ctest arguments...]
# VIGIL_JOBS sets the build's parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="${VIGIL_JOBS:-$(nproc)}"
# One clang build serves this suite and the fuzz targets (scripts/fuzz.sh);
# a folder set up otherwise (an older gcc one) is set up anew.
if [ ! -f build-sanitize/build.ninja ] || ! grep -q '^VIGIL_FUZZ:BOOL=ON' build-sanitize/CMakeCache.txt; then
  cmake --preset sanitize --fresh
fi
cmake --build build-sanitize -j "$jobs"

root="$(pwd)"
# No strict string checks: the X keyboard library copies reply strings with
# strndup past their end inside its own buffers (reported as an overflow at
# launch on a real display, in code that is not ours).
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
# Leaks inside system libraries the app only calls (font and GL set-up) are
# not ours; everything else is reported.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
cd build-sanitize
# Instrumented code runs several times slower: every test gets more time.
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
