#!/usr/bin/env bash
# Installs what the Windows build needs: the mingw-w64 compilers and wine
# from Debian, then cross-builds the libraries the program links (the
# MongoDB C driver, SQLite, GoogleTest) from Debian's own source packages
# into the dependency cache, in a folder keyed by what produces them: built
# once for each version of these, reused after. Prints the folder on its
# last line.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=scripts/dependency-cache.sh
. "$here/dependency-cache.sh"

HOST=x86_64-w64-mingw32
TOOLCHAIN="$(cd "$here/.." && pwd)/cmake/mingw-w64.cmake"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 dpkg-dev cmake ninja-build
          googletest wixl msitools)
MISSING=()
for Package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$Package" 2>/dev/null | grep -q "install ok installed" ||
    MISSING+=("$Package")
done
if [ "${#MISSING[@]}" -gt 0 ]; then
  $SUDO apt-get update -q >&2
  $SUDO apt-get install -y -q --no-install-recommends "${MISSING[@]}" >&2
fi

# Debian's source packages: a deb-src entry for the release this machine runs.
if ! apt-get source --print-uris mongo-c-driver >/dev/null 2>&1; then
  $SUDO tee /etc/apt/sources.list.d/veltor-deb-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $SUDO apt-get update -q >&2
fi

# The libraries' folder is keyed by this script, the toolchain file, the
# compilers, CMake and the source packages' versions (the flags are in this
# script).
Versions() {
  dpkg-query -W g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
    cmake googletest
  for Source in mongo-c-driver sqlite3; do
    apt-get source --print-uris "$Source" 2>/dev/null | grep -o "[^/']*\.dsc" | head -n 1 || true
  done
}
PREFIX="$(Versions | dependency_cache_folder mingw-deps "$here/install-windows-deps.sh" "$TOOLCHAIN")"
# The toolchain file reads the folder from here: for the libraries built
# below as for the program built with them.
export VELTOR_MINGW_PREFIX="$PREFIX"

if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
rm -rf "$PREFIX"
mkdir -p "$PREFIX/include" "$PREFIX/lib"

# mingw's headers and libraries are lower case; the driver's sources and
# its exported link interface name some in mixed case, as on Windows'
# case-blind file system. The library names stay beside the driver.
SHIM="$WORK/shim"
mkdir -p "$SHIM/include"
ln -s "$PREFIX/lib" "$SHIM/lib"
MINGW_ROOT=/usr/$HOST
for Header in Windows.h WinDNS.h Mstcpip.h DbgHelp.h; do
  Lower="$(echo "$Header" | tr 'A-Z' 'a-z')"
  ln -sf "$MINGW_ROOT/include/$Lower" "$SHIM/include/$Header"
done
for Library in Shlwapi Bcrypt Dnsapi Secur32 Crypt32; do
  Lower="$(echo "$Library" | tr 'A-Z' 'a-z')"
  ln -sf "$MINGW_ROOT/lib/lib$Lower.a" "$SHIM/lib/lib$Library.a"
done

JOBS="$(nproc)"

echo "Building the MongoDB C driver for Windows…" >&2
(cd "$WORK" && apt-get source -q mongo-c-driver >/dev/null 2>&1)
MONGO_SRC="$(find "$WORK" -maxdepth 1 -type d -name 'mongo-c-driver-*' | head -n 1)"
cmake -S "$MONGO_SRC" -B "$WORK/mongo-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_VERSION=1.23.1 \
  -DCMAKE_C_FLAGS="-std=gnu99 -I$SHIM/include" \
  -DCMAKE_EXE_LINKER_FLAGS="-L$SHIM/lib" -DCMAKE_SHARED_LINKER_FLAGS="-L$SHIM/lib" \
  -DMONGO_USE_LLD=OFF -DENABLE_ZLIB=OFF -DENABLE_SSL=WINDOWS -DENABLE_SASL=SSPI \
  -DENABLE_SNAPPY=OFF -DENABLE_ZSTD=OFF -DENABLE_ICU=OFF -DENABLE_TESTS=OFF \
  -DENABLE_EXAMPLES=OFF -DENABLE_STATIC=ON -DENABLE_SRV=ON -DENABLE_MONGODB_AWS_AUTH=OFF \
  -DENABLE_UNINSTALL=OFF -DENABLE_HTML_DOCS=OFF -DENABLE_MAN_PAGES=OFF >&2
cmake --build "$WORK/mongo-build" -j "$JOBS" >&2
cmake --install "$WORK/mongo-build" >&2

echo "Building SQLite for Windows…" >&2
(cd "$WORK" && apt-get source -q sqlite3 >/dev/null 2>&1)
SQLITE_SRC="$(find "$WORK" -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)"
(cd "$SQLITE_SRC" && ./configure >/dev/null && make -j "$JOBS" sqlite3.c >/dev/null)
$HOST-gcc-posix -O2 -c "$SQLITE_SRC/sqlite3.c" -o "$WORK/sqlite3.o" \
  -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0
$HOST-ar rcs "$PREFIX/lib/libsqlite3.a" "$WORK/sqlite3.o"
cp "$SQLITE_SRC/sqlite3.h" "$SQLITE_SRC/sqlite3ext.h" "$PREFIX/include/"

echo "Building GoogleTest for Windows…" >&2
cmake -S /usr/src/googletest -B "$WORK/gtest-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >&2
cmake --build "$WORK/gtest-build" -j "$JOBS" >&2
cmake --install "$WORK/gtest-build" >&2

touch "$PREFIX/.complete"
echo "$PREFIX"
