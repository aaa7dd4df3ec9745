#!/usr/bin/env bash
# Installs what the build needs, builds VeltorSvc for Linux and Windows, and
# runs the whole test suite (the Windows parts under wine), the fuzz targets
# for a short while, and the suite again under the sanitizers. Ends with a
# table of its stages and their times.
#
#   VELTOR_PRESET     the Linux build the suite runs on (default release, the
#                     build the Debian package is made from)
#   VELTOR_TEST_JOBS  how many tests run side by side (default two for each
#                     CPU: most of a test's time is spent waiting on a server
#                     or a child program; at three a CPU, the cases that stop
#                     a real program or remove one under wine outlast their
#                     bounds now and then)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/stages.sh
. scripts/stages.sh
# shellcheck source=scripts/dependency-cache.sh
. scripts/dependency-cache.sh

preset="${VELTOR_PRESET:-release}"
export VELTOR_TEST_JOBS="${VELTOR_TEST_JOBS:-$(($(nproc) * 2))}"
jobs="$VELTOR_TEST_JOBS"

stage "Debian packages" bash scripts/install-deps.sh

# Compiled objects are kept in the dependency cache, keyed by what produced
# them, so a clean clone compiles only what changed since a run before.
if command -v ccache >/dev/null; then
  export CCACHE_DIR="$(dependency_cache_root)/ccache" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-4G}" CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  ccache --zero-stats >/dev/null
fi

# The sources as .clang-format has them; the Markdown as written (a
# formatter run over it turns "# Title" into "#Title").
check_sources() {
  local out unformatted
  # --Werror: the exit code says whether a file differs; the text only names
  # them (the parallel runs' lines may interleave).
  if ! out=$(git ls-files -z '*.cpp' '*.h' |
    xargs -0 -P "$(nproc)" -n 20 clang-format --dry-run --Werror 2>&1); then
    unformatted=$(echo "$out" | grep -o '^[^:]*\.\(cpp\|h\):[0-9]*:[0-9]*: error' | cut -d: -f1 | sort -u)
    echo "test: not formatted (clang-format -i FILE, or scripts/format.sh):" $unformatted >&2
    echo "$out" | grep -v ': error: code should be clang-formatted' | head -n 20 >&2
    return 1
  fi
  local mangled
  mangled=$(git ls-files -z '*.md' | xargs -0 grep -nE '^#+[^# !a-z]' || true)
  if [ -n "$mangled" ]; then
    echo "test: a Markdown heading without its space (was a formatter run over it?):" >&2
    echo "$mangled" >&2
    return 1
  fi
}
stage "formatting" check_sources

# The dashboard tests start FerretDB themselves, on free loopback ports.
install_ferretdb() {
  VELTOR_FERRETDB=$(bash scripts/install-ferretdb.sh | tail -n 1) || return
  export VELTOR_FERRETDB
}
stage "FerretDB" install_ferretdb

# The Windows build and its unit tests under wine.
install_windows_deps() {
  VELTOR_MINGW_PREFIX="$(bash scripts/install-windows-deps.sh | tail -n 1)" || return
  export VELTOR_MINGW_PREFIX
}
stage "Windows libraries" install_windows_deps
stage "Windows build" bash scripts/test-windows.sh build
# Under wine the tests mostly wait on wine's start; the Linux build goes on
# beside them.
# One a CPU: the Linux build takes the rest.
stage_start "Windows unit tests (wine)" env VELTOR_TEST_JOBS="$(nproc)" bash scripts/test-windows.sh test

# The Linux build; the installer packages (Debian and Windows), which the
# tests install, are made from it and from the Windows build.
VELTOR_WINDOWS_BUILD="$PWD/build/windows"
export VELTOR_WINDOWS_BUILD
linux_build() {
  cmake --preset "$preset" && cmake --build --preset "$preset"
}
stage "Linux build ($preset)" linux_build
stage "installer packages" bash scripts/package.sh
stage_wait "Windows unit tests (wine)"

# The Linux tests, with the Windows program as a service under wine.
stage "Linux tests" ctest --preset "$preset" --timeout 300 -j "$jobs"

# One build under the address and undefined-behaviour sanitizers serves the
# tests and the fuzz targets.
sanitize_build() {
  cmake --preset sanitize && cmake --build --preset sanitize
}
stage "sanitizer build (tests and fuzz targets)" sanitize_build
# The parsers under libFuzzer, beside the sanitizer tests: each seed corpus
# replayed, each target ten seconds.
stage_start "fuzz targets" bash scripts/fuzz.sh 10
# The unit and integration tests again (the wine tests need the plain build).
stage "Linux tests under the sanitizers" ctest --preset sanitize --timeout 300 -j "$jobs" -LE "wine|package"
stage_wait "fuzz targets"

if command -v ccache >/dev/null; then
  echo "test: compiler cache: $(ccache --print-stats 2>/dev/null | awk -F'\t' '$1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{h+=$2} $1=="cache_miss"{m=$2} END{printf "%d hits, %d misses", h, m}')" >&2
fi
