#!/bin/sh
# Rebuilds the PE samples used by tests/platform/PeVersionTest.cpp.
# Needs Debian's mingw-w64:
#   apt-get install -y --no-install-recommends binutils-mingw-w64-x86-64 \
#     gcc-mingw-w64-x86-64 binutils-mingw-w64-i686 gcc-mingw-w64-i686
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
flags="-Os -s -Wl,--no-insert-timestamp"

x86_64-w64-mingw32-windres with-version.rc -O coff -o "$tmp/with-version.res.o"
x86_64-w64-mingw32-gcc $flags sample.c "$tmp/with-version.res.o" -o with-version.exe
x86_64-w64-mingw32-gcc $flags sample.c -o without-version.exe

i686-w64-mingw32-windres with-version32.rc -O coff -o "$tmp/with-version32.res.o"
i686-w64-mingw32-gcc $flags sample.c "$tmp/with-version32.res.o" -o with-version32.exe
