#!/usr/bin/env bash
# Builds the Windows installer dist/VeltorSvc-<version>-x64.msi from the
# Windows build (build/windows, as scripts/test-windows.sh leaves it) with
# wixl, Debian's package "wixl", and completes it with msibuild (Debian's
# package "msitools"). The version is the one in
# CMakeLists.txt's project(). Prints the installer's path on its last line.
#
#   VELTOR_WINDOWS_BUILD    the Windows build folder (default build/windows)
#   VELTOR_PACKAGE_VERSION  another version to give the installer (the
#                           upgrade test builds an earlier one)
#   VELTOR_DIST             the folder to write it to (default dist)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${VELTOR_WINDOWS_BUILD:-build/windows}"
DIST="${VELTOR_DIST:-dist}"  # beside the Debian package, where the installer test looks

for Tool in wixl:wixl msibuild:msitools msiinfo:msitools; do
  if ! command -v "${Tool%%:*}" >/dev/null 2>&1; then
    echo "package-windows: ${Tool%%:*} is missing; install Debian's package ${Tool#*:}" >&2
    exit 1
  fi
done

VERSION="$(sed -n 's/^project(VeltorSvc VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
if [ -z "$VERSION" ]; then
  echo "package-windows: no version in CMakeLists.txt's project(VeltorSvc VERSION ...)" >&2
  exit 1
fi
VERSION="${VELTOR_PACKAGE_VERSION:-$VERSION}"

for Program in VeltorSvc.exe VeltorCredential.exe VeltorSetup.dll; do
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

# What wixl 0.101 reads in the source but does not write into the tables,
# set here and checked:
# - IncludeMaximum (and the feature states): without it a rebuilt package
#   of the same version installs beside the one it should replace;
# - HideTarget on the actions that carry a secret (the names in
#   MsiHiddenProperties that are actions), so that their data stays out of
#   the log;
# - SecureCustomProperties with the install values, which wixl replaces
#   with its own two: a managed install passes only those to the server.
Query() { msibuild "$MSI.part" -q "$1"; }
Table() { msiinfo export "$MSI.part" "$1" | tail -n +4 | tr -d '\r'; }
# (Attributes is a key of the Upgrade table, which SQL cannot change: the
# table goes out and back in.)
Tables="$(mktemp -d)"
trap 'rm -rf "$Tables"' EXIT
msiinfo export "$MSI.part" Upgrade |
  sed 's/\t256\t\tWIX_UPGRADE_DETECTED\r$/\t769\t\tWIX_UPGRADE_DETECTED\r/' >"$Tables/Upgrade.idt"
msibuild "$MSI.part" -i "$Tables/Upgrade.idt"
Hidden="$(Table Property | awk -F '\t' '$1 == "MsiHiddenProperties" { print $2 }')"
for Name in ${Hidden//;/ }; do
  if Table CustomAction | grep -q "^$Name"$'\t'; then
    Query "UPDATE \`CustomAction\` SET \`Type\` = 11265 WHERE \`Action\` = '$Name'"
    Query "UPDATE \`CustomAction\` SET \`Type\` = 8243 WHERE \`Action\` = 'Set$Name'"
  fi
done
Values="$(grep -o 'Value="[A-Z_]*|\[INSTALLFOLDER\]' packaging/windows/VeltorSvc.wxs |
  sed 's/Value="\([A-Z_]*\)|.*/\1/' | tr '\n' ';')"
Query "UPDATE \`Property\` SET \`Value\` = 'WIX_UPGRADE_DETECTED;WIX_DOWNGRADE_DETECTED;${Values}REMOVE_DATA' WHERE \`Property\` = 'SecureCustomProperties'"

Table Upgrade | grep -q $'\t769\t\tWIX_UPGRADE_DETECTED$' ||
  { echo "package-windows: the upgrade of the same version is not in the package" >&2; exit 1; }
for Name in ${Hidden//;/ }; do
  case "$Name" in Veltor*)
    { Table CustomAction | grep -q "^$Name"$'\t11265\t' &&
      Table CustomAction | grep -q "^Set$Name"$'\t8243\t'; } ||
      { echo "package-windows: the actions of $Name do not hide their data" >&2; exit 1; } ;;
  esac
done
Table Property | grep -q $'^SecureCustomProperties\t.*;REMOVE_DATA$' ||
  { echo "package-windows: SecureCustomProperties lacks the install values" >&2; exit 1; }
mv -f "$MSI.part" "$MSI"
echo "$MSI"
