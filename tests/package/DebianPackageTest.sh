#!/usr/bin/env bash
# The Debian package installed, upgraded over itself, removed and purged with
# dpkg on this machine (which runs no systemd, as CI and containers do not).
# Needs root and the package that scripts/package.sh builds; skips (77)
# without them. Purges the package however it ends.
#
#   DebianPackageTest.sh DIST_FOLDER VERSION
set -uo pipefail
dist="$1"
deb=$(ls "$dist"/veltorsvc_"$2"_*.deb 2>/dev/null | head -n 1)
if [ "$(id -u)" != 0 ] || [ -z "$deb" ] || ! command -v dpkg >/dev/null; then
  echo "skipped: needs root, dpkg and $dist/veltorsvc_$2_*.deb"
  exit 77
fi
if dpkg-query -W -f='${Status}' veltorsvc 2>/dev/null | grep -q installed; then
  echo "skipped: veltorsvc is installed on this machine already"
  exit 77
fi
trap 'dpkg --purge veltorsvc >/dev/null 2>&1 || true' EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failures=$((failures + 1)); fi
}
mode() { stat -c %a "$1"; }

check "installs" dpkg -i "$deb"
check "the program, its window module and the credential tool" \
  test -x /opt/veltor/VeltorSvc -a -f /opt/veltor/VeltorDesktop.so -a -x /opt/veltor/VeltorCredential
check "the unit, not enabled" \
  test -f /lib/systemd/system/VeltorService.service -a ! -e /etc/systemd/system/multi-user.target.wants/VeltorService.service
check "the unit starts the packaged program" \
  grep -qx 'ExecStart=/opt/veltor/VeltorSvc' /lib/systemd/system/VeltorService.service
check "the settings from the template" \
  cmp -s /usr/share/veltorsvc/VeltorSvc.ini.template /opt/veltor/VeltorSvc.ini
check "the credentials folder for root alone" test "$(mode /opt/veltor/credentials)" = 700
check "the program runs" sh -c '/opt/veltor/VeltorSvc /version | grep -q "^VeltorSvc "'

out=$(/opt/veltor/VeltorSvc /install 2>&1); code=$?
check "/install leaves the service to the package" \
  sh -c "[ $code = 1 ] && printf %s \"\$1\" | grep -q 'the package veltorsvc installed the service'" _ "$out"
out=$(/opt/veltor/VeltorSvc /uninstall 2>&1); code=$?
check "/uninstall leaves the service to the package" \
  sh -c "[ $code = 1 ] && printf %s \"\$1\" | grep -q 'apt remove veltorsvc'" _ "$out"
out=$(/opt/veltor/VeltorSvc /check 2>&1); code=$?
check "/check of the fresh install names what is missing" \
  sh -c "[ $code = 1 ] && printf %s \"\$1\" | grep -q '^FAIL  \[Dashboard\] Uri'" _ "$out"

# The store's own settings and secrets survive a reinstall and a removal.
printf '[Dashboard]\nUri=mongodb://veltor@dashboard.invalid/harwick\n' >/opt/veltor/VeltorSvc.ini
printf 'secret' | /opt/veltor/VeltorCredential /opt/veltor/credentials dashboard-password
check "reinstalls" dpkg -i "$deb"
check "a reinstall keeps the settings" grep -q dashboard.invalid /opt/veltor/VeltorSvc.ini
check "removes" dpkg -r veltorsvc
check "the removal takes the program and the unit" \
  test ! -e /opt/veltor/VeltorSvc -a ! -e /lib/systemd/system/VeltorService.service
check "the removal keeps the settings and the credentials" \
  test -f /opt/veltor/VeltorSvc.ini -a -f /opt/veltor/credentials/dashboard-password
check "purges" dpkg --purge veltorsvc
check "the purge takes the settings and the credentials" test ! -e /opt/veltor
exit $((failures > 0))
