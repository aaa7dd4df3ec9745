#!/usr/bin/env bash
# Builds the installer packages into dist/:
#   veltorsvc_<version>_amd64.deb     from the release build (dpkg-deb)
#   VeltorSvc-<version>-x64.msi       from the Windows build, when there is one
#                                     (scripts/test-windows.sh makes it; wixl)
# The version is the one in CMakeLists.txt's project().
set -euo pipefail
cd "$(dirname "$0")/.."

version="$(sed -n 's/^project(VeltorSvc VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
mkdir -p dist

# --- Debian package
cmake --preset release >/dev/null
cmake --build --preset release --target VeltorSvc VeltorDesktop VeltorCredential
root="build/package/veltorsvc"
rm -rf "$root"
install -d -m 0755 "$root/DEBIAN" "$root/opt/veltor" "$root/lib/systemd/system" \
  "$root/usr/share/veltorsvc" "$root/usr/share/doc/veltorsvc"
install -d -m 0700 "$root/opt/veltor/credentials"
install -m 0755 -s build/release/host/VeltorSvc build/release/host/VeltorCredential \
  "$root/opt/veltor/"
install -m 0644 -s build/release/platform/VeltorDesktop.so "$root/opt/veltor/"
install -m 0644 packaging/debian/VeltorService.service "$root/lib/systemd/system/"
install -m 0644 packaging/debian/VeltorSvc.ini.template "$root/usr/share/veltorsvc/"
install -m 0644 README.md "$root/usr/share/doc/veltorsvc/"
install -m 0755 packaging/debian/postinst packaging/debian/prerm packaging/debian/postrm \
  "$root/DEBIAN/"
cat >"$root/DEBIAN/control" <<CONTROL
Package: veltorsvc
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: Harwick Veltor <veltor@harwick.invalid>
Section: admin
Priority: optional
Depends: libc6, libstdc++6, libgcc-s1, libsqlite3-0, libodbc2, libmongoc-1.0-0, libbson-1.0-0
Recommends: libfltk1.3, libx11-6
Installed-Size: $(du -ks "$root" | cut -f1)
Description: store-side status agent for the Veltor dashboard
 Reads status values from the store's point-of-sale database, uploads what
 changed to the store's document on the dashboard, and runs the remote
 actions posted there. Runs as the systemd service VeltorService, enabled
 and started on install. The settings and secrets can be given at install
 in the environment (VELTOR_DASHBOARD_URI, VELTOR_DASHBOARD_PASSWORD and the
 rest: see the README).
CONTROL
deb="dist/veltorsvc_${version}_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb.part" >/dev/null
mv -f "$deb.part" "$deb"
echo "package: $deb"

# --- Windows installer
if [ -f "${VELTOR_WINDOWS_BUILD:-build/windows}/host/VeltorSvc.exe" ]; then
  bash scripts/package-windows.sh
else
  echo "package: no Windows build (scripts/test-windows.sh makes one): no installer" >&2
fi
