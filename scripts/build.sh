#!/usr/bin/env bash
# Configures and builds into ./build (Ninja). Extra arguments go to the build step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# clang where installed: with the precompiled headers it builds this code
# several times faster than g++.
# VIGIL_CXX picks another compiler for a new build folder.
if [ ! -f build/build.ninja ]; then
  cxx="${VIGIL_CXX:-$(command -v clang++ || true)}"
  # VIGIL_CMAKE_ARGS: more settings for a new build folder (.ci/run leaves out
  # the benchmarks and snapshots, which no test runs).
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${cxx:+-DCMAKE_CXX_COMPILER="$cxx"} ${VIGIL_CMAKE_ARGS:-}
fi
# VIGIL_JOBS limits the parallel jobs (default: Ninja's own choice).
cmake --build build ${VIGIL_JOBS:+-j "$VIGIL_JOBS"} "$@"
