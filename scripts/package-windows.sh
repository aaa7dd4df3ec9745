#!/usr/bin/env bash
# Builds the Windows installer dist/VeltorSvc-<version>-x64.msi from the
# Windows build (build/windows, as scripts/test-windows.sh leaves it) with
# wixl, Debian's package "wixl" (msitools). The version is the one in
# CMakeLists.txt's project(). Prints the installer's path on its last line.
#
#   VELTOR_WINDOWS_BUILD  the Windows build folder (default build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${VELTOR_WINDOWS_BUILD:-build/windows}"
DIST=dist  # beside the Debian package, where the installer test looks

if ! command -v wixl >/dev/null 2>&1; then
  echo "package-windows: wixl is missing; install Debian's package wixl (apt-get install wixl)" >&2
  exit 1
fi

VERSION="$(sed -n 's/^project(VeltorSvc VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
if [ -z "$VERSION" ]; then
  echo "package-windows: no version in CMakeLists.txt's project(VeltorSvc VERSION ...)" >&2
  exit 1
fi

for Program in VeltorSvc.exe VeltorCredential.exe; do
  if [ ! -f "$BUILD/host/$Program" ]; then
    echo "package-windows: $BUILD/host/$Program is missing; build it with scripts/test-windows.sh" >&2
    exit 1
  fi
done

mkdir -p "$DIST"
MSI="$DIST/VeltorSvc-$VERSION-x64.msi"
# wixl finds source files by relative paths only.
BUILD="$(realpath --relative-to=. "$BUILD")"
# Written beside the target first: a failed build leaves no half installer.
wixl --arch x64 -D Version="$VERSION" -D BuildDir="$BUILD" -D PackagingDir=packaging/windows \
  -o "$MSI.part" packaging/windows/VeltorSvc.wxs
mv -f "$MSI.part" "$MSI"
echo "$MSI"
