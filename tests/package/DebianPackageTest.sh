#!/usr/bin/env bash
# The Debian package installed with install values, reinstalled, given a
# refused value, upgraded, removed and purged with dpkg on this machine
# (which runs no systemd, as CI and containers do not: the service is
# enabled, never started).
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
if [ -e /var/lib/veltor ]; then
  echo "skipped: /var/lib/veltor exists on this machine already"
  exit 77
fi
trap 'dpkg --purge veltorsvc >/dev/null 2>&1 || true; rm -rf /var/lib/veltor' EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failures=$((failures + 1)); fi
}
mode() { stat -c %a "$1"; }

enabled() { test -L /etc/systemd/system/multi-user.target.wants/VeltorService.service; }
has_systemctl() { command -v systemctl >/dev/null; }
template=/usr/share/veltorsvc/VeltorSvc.ini.template

# Installed with values, as a fleet's one line gives them.
uri='mongodb://veltor@dashboard.invalid/harwick?tls=true'
check "installs with values" env VELTOR_DASHBOARD_URI="$uri" VELTOR_ACTIONS_ALLOWED="GetDataValue" \
  VELTOR_PATH_TABLE_FOLDER=/srv/lanepos/ VELTOR_DASHBOARD_PASSWORD='pw-dash;1' \
  VELTOR_STORE_PASSWORD=pw-store dpkg -i "$deb"
check "the program, its window module and the credential tool" \
  test -x /opt/veltor/VeltorSvc -a -f /opt/veltor/VeltorDesktop.so -a -x /opt/veltor/VeltorCredential
check "the unit starts the packaged program" \
  grep -qx 'ExecStart=/opt/veltor/VeltorSvc' /lib/systemd/system/VeltorService.service
if has_systemctl; then check "the service enabled" enabled; fi
check "the values in the settings" \
  grep -qxF -e "Uri=$uri" /opt/veltor/VeltorSvc.ini
check "each value on its key's line alone" \
  sh -c 'grep -qx "Allowed=GetDataValue" /opt/veltor/VeltorSvc.ini && grep -qx "PathTableFolder=/srv/lanepos/" /opt/veltor/VeltorSvc.ini'
check "the template's lines all kept but the Uri's" \
  sh -c "[ \"\$(diff $template /opt/veltor/VeltorSvc.ini | grep -c '^<')\" = 1 ]"
check "the secrets as credential files for root alone" \
  sh -c 'cd /opt/veltor/credentials && [ "$(cat dashboard-password)" = "pw-dash;1" ] && [ "$(cat store-password)" = pw-store ] && [ "$(stat -c %a dashboard-password)" = 600 ] && [ ! -e reports-password ]'
check "no secret in dpkg's log or the settings" \
  sh -c '! grep -rqs -e pw-dash -e pw-store /var/log/dpkg.log /opt/veltor/VeltorSvc.ini'
check "the credentials folder for root alone" test "$(mode /opt/veltor/credentials)" = 700
check "the program runs" sh -c '/opt/veltor/VeltorSvc /version | grep -q "^VeltorSvc "'

out=$(/opt/veltor/VeltorSvc /install 2>&1); code=$?
check "/install leaves the service to the package" \
  sh -c "[ $code = 1 ] && printf %s \"\$1\" | grep -q 'the package veltorsvc installed the service'" _ "$out"
out=$(/opt/veltor/VeltorSvc /uninstall 2>&1); code=$?
check "/uninstall leaves the service to the package" \
  sh -c "[ $code = 1 ] && printf %s \"\$1\" | grep -q 'apt remove veltorsvc'" _ "$out"

# A reinstall without values changes nothing; the store's data outside the
# settings (the mirror in the state folder) stays too.
mkdir -p /var/lib/veltor/Veltor && echo '[Status]' >/var/lib/veltor/Veltor/Veltor.ini
snapshot() { cat /opt/veltor/VeltorSvc.ini /opt/veltor/credentials/* /var/lib/veltor/Veltor/Veltor.ini | md5sum; }
before=$(snapshot)
check "reinstalls" dpkg -i "$deb"
check "a reinstall without values changes nothing" test "$(snapshot)" = "$before"

# A refused value fails the install with its message and writes nothing.
out=$(VELTOR_ACTIONS_ALLOWED=Everything VELTOR_DASHBOARD_URI=mongodb://other.invalid/ dpkg -i "$deb" 2>&1); code=$?
check "a refused value fails the install with its message" \
  sh -c "[ $code != 0 ] && printf %s \"\$1\" | grep -q 'ACTIONS_ALLOWED is refused: no remote action is called Everything'" _ "$out"
check "a refused value writes nothing" test "$(snapshot)" = "$before"
check "the install completes once the value is mended" dpkg --configure veltorsvc

# An upgrade (this package with a higher version) keeps everything.
work=$(mktemp -d)
dpkg-deb -R "$deb" "$work/pkg"
sed -i "s/^Version: .*/Version: $2.1/" "$work/pkg/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/pkg" "$work/upgrade.deb" >/dev/null
check "upgrades" env VELTOR_REPORTS_PASSWORD=pw-reports dpkg -i "$work/upgrade.deb"
check "the upgrade is installed" sh -c "dpkg-query -W -f='\${Version}' veltorsvc | grep -qx '$2.1'"
check "an upgrade keeps the settings and credentials, and writes a value given" \
  sh -c "grep -qxF -e 'Uri=$uri' /opt/veltor/VeltorSvc.ini && [ \"\$(cat /opt/veltor/credentials/dashboard-password)\" = 'pw-dash;1' ] && [ \"\$(cat /opt/veltor/credentials/reports-password)\" = pw-reports ]"
if has_systemctl; then check "the service still enabled" enabled; fi
rm -rf "$work"

check "removes" dpkg -r veltorsvc
check "the removal takes the program and the unit" \
  test ! -e /opt/veltor/VeltorSvc -a ! -e /lib/systemd/system/VeltorService.service
check "the removal keeps the settings, the credentials and the state folder" \
  test -f /opt/veltor/VeltorSvc.ini -a -f /opt/veltor/credentials/dashboard-password -a -f /var/lib/veltor/Veltor/Veltor.ini
if has_systemctl; then
  check "the removal disables the service" sh -c '! test -L /etc/systemd/system/multi-user.target.wants/VeltorService.service'
  check "an install after the removal" dpkg -i "$deb"
  check "enables the service again" enabled
  check "removes again" dpkg -r veltorsvc
fi
# Credentials in a folder the settings name elsewhere go with the purge;
# what else that folder holds stays.
elsewhere=$(mktemp -d)
printf '\r\n[ settings ]\r\nCredentialsFolder = %s \r\n' "$elsewhere" >>/opt/veltor/VeltorSvc.ini
for name in dashboard-password store-password reports-password other.txt; do
  echo x >"$elsewhere/$name"
done
check "purges" dpkg --purge veltorsvc
check "the purge takes the settings, the credentials and the state folder" \
  test ! -e /opt/veltor -a ! -e /var/lib/veltor
check "the purge takes the credentials the settings named elsewhere, and nothing else there" \
  sh -c "[ \"\$(ls '$elsewhere')\" = other.txt ]"
rm -rf "$elsewhere"
exit $((failures > 0))
