#!/usr/bin/env bash
# Renders the screens with fixed data to PNG files for people to look at.
# Not part of ctest: the test suite asserts what the screens show; a render
# here fails only where the state it is to picture was not reached, or (the
# screens with animated layers) where a layer draws otherwise than the same
# screen drawn without its cached backdrop.
#   bash scripts/snapshots.sh [OUTPUT_FOLDER] [--gtest_filter=...]
# Default folder: build/snapshots.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/snapshots}"
shift || true
# A folder set up without the snapshots program (as .ci/run sets it up) gets it.
if [ -f build/CMakeCache.txt ] && grep -q '^VIGIL_BUILD_SNAPSHOTS:BOOL=OFF' build/CMakeCache.txt; then
  cmake build -DVIGIL_BUILD_SNAPSHOTS=ON >/dev/null
fi
bash scripts/build.sh --target vigil_snapshots
mkdir -p "$out"
export VIGIL_SNAPSHOT_DIR="$(cd "$out" && pwd)"
export QT_QPA_PLATFORM=offscreen
./build/vigil_snapshots "$@"
echo "snapshots: $(ls "$VIGIL_SNAPSHOT_DIR" | wc -l) files in $VIGIL_SNAPSHOT_DIR"
