#!/usr/bin/env bash
# Installs what the build needs, builds VeltorSvc and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${VELTOR_PRESET:-dev}"
bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" --timeout 300
