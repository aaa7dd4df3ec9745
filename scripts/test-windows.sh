#!/usr/bin/env bash
# The Windows build: installs mingw-w64 and wine, cross-builds the
# dependencies (cached), builds VeltorSvc.exe and its tests, and runs the
# unit tests under wine. Leaves the build in build/windows, where the
# service test under wine (the wine_tests program of the Linux build) finds it.
#
#   ./scripts/test-windows.sh [build|test]   one half only (scripts/test.sh
#                                            times them apart)
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"

if [ "$what" != test ]; then
  # The preset finds the cross-built libraries where the script put them.
  if [ -z "${VELTOR_MINGW_PREFIX:-}" ]; then
    VELTOR_MINGW_PREFIX="$(bash scripts/install-windows-deps.sh | tail -n 1)"
  fi
  export VELTOR_MINGW_PREFIX
  # A build configured against another folder of libraries starts afresh.
  fresh=()
  grep -qF "$VELTOR_MINGW_PREFIX/" build/windows/CMakeCache.txt 2>/dev/null || fresh=(--fresh)
  cmake --preset windows "${fresh[@]}"
  cmake --build --preset windows
fi
[ "$what" != build ] || exit 0

# The tests run in a prefix of their own. Its first boot sets it up; a
# persistent server keeps wine's own services up between the test programs,
# started here so that they do not hold ctest's output open.
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all
# The persistent server goes with this script however it ends: one left
# running would hold the next run's "wineserver -w" for ever.
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
trap 'exit 143' TERM INT
/usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
status=0
ctest --preset windows --timeout 300 -j "${VELTOR_TEST_JOBS:-4}" || status=$?
/usr/lib/wine/wineserver -k || true
exit "$status"
