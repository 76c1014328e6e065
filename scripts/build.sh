#!/usr/bin/env bash
# Configures and builds into ./build (Ninja). Extra arguments go to the build step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# VIGIL_JOBS limits the parallel jobs (default: Ninja's own choice).
cmake --build build ${VIGIL_JOBS:+-j "$VIGIL_JOBS"} "$@"
