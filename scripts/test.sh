#!/usr/bin/env bash
# Installs what the build needs, builds VeltorSvc and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${VELTOR_PRESET:-dev}"
bash scripts/install-deps.sh
# The dashboard tests start FerretDB themselves, on free loopback ports.
VELTOR_FERRETDB=$(bash scripts/install-ferretdb.sh | tail -n 1)
export VELTOR_FERRETDB
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" --timeout 300
