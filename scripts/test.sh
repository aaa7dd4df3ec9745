#!/usr/bin/env bash
# Installs what the build needs, builds VeltorSvc for Linux and Windows, and
# runs the whole test suite (the Windows parts under wine), the fuzz targets
# for a short while, and the suite again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${VELTOR_PRESET:-dev}"
bash scripts/install-deps.sh
# The sources as .clang-format has them.
unformatted=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "test: not formatted (clang-format -i FILE):" $unformatted >&2
  exit 1
fi
# The dashboard tests start FerretDB themselves, on free loopback ports.
VELTOR_FERRETDB=$(bash scripts/install-ferretdb.sh | tail -n 1)
export VELTOR_FERRETDB
# The Windows build and its unit tests under wine.
bash scripts/test-windows.sh
# The installer packages (Debian and Windows), which the tests install.
bash scripts/package.sh
# The Linux build and its tests, with the Windows program as a service under wine.
VELTOR_WINDOWS_BUILD="$PWD/build/windows"
export VELTOR_WINDOWS_BUILD
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" --timeout 300
# The parsers under libFuzzer: each seed corpus replayed, each target ten seconds.
bash scripts/fuzz.sh 10
# The unit and integration tests again, under the address and
# undefined-behaviour sanitizers (the wine tests need the plain build).
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize --timeout 300 -LE "wine|package"
