#!/usr/bin/env bash
# Installs what is missing, builds and starts Vigilometer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh vigilometer
exec ./build/vigilometer "$@"
