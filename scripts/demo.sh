#!/usr/bin/env bash
# The demo: builds VeltorSvc, starts a dashboard server (FerretDB) and a public
# address echo service on loopback, lays out an install folder with a sample
# store, runs one collection cycle, and shows the store's document as the
# service mirrored it. Leaves nothing running.
#
#   --odbc   reach the sample store through ODBC (the SQLite ODBC driver)
#            instead of the embedded stand-in
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

odbc=0
for argument in "$@"; do
  case "$argument" in
    --odbc) odbc=1 ;;
    *) echo "usage: $0 [--odbc]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
ferretdb=$(bash scripts/install-ferretdb.sh | tail -n 1)
cmake --preset release >/dev/null
cmake --build --preset release --target VeltorSvc

demo=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for_port() {
  for _ in $(seq 1 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo: nothing answers on port $1" >&2
  return 1
}

echo "== Starting the dashboard server (FerretDB) with accounts required"
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
port=$(free_port)
mkdir -p "$demo/ferretdb"
"$ferretdb" --handler=sqlite --sqlite-url="file:$demo/ferretdb/" --state-dir="$demo/ferretdb" \
  --listen-addr="127.0.0.1:$port" --debug-addr=- --telemetry=disable --log-level=error \
  --test-enable-new-auth=true --setup-database=harwick --setup-username=veltor \
  --setup-password="$password" >"$demo/ferretdb.log" 2>&1 &
pids+=($!)
wait_for_port "$port"

echo "== Starting the public address echo service"
python3 -u scripts/demo/echo-ip-server.py >"$demo/echo.port" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$demo/echo.port" ] && break; sleep 0.1; done
echo_port=$(head -n 1 "$demo/echo.port")

echo "== Laying out the install folder $demo/install"
install="$demo/install"
mkdir -p "$install/credentials" "$demo/store/Data" "$demo/lanepos" "$demo/Zelk"
cp build/release/host/VeltorSvc "$install/"
sqlite3 "$demo/store/Data/ZelkWin3DD.add" < storedb/sql/StoreSchema.sql
sqlite3 "$demo/store/Data/ZelkWin3DD.add" < scripts/demo/DemoStore.sql
python3 scripts/demo/make-filepath-dbf.py "$demo/lanepos/FilePath.dbf" \
  "DEFAULT=$demo/store/Data/" "APPPATH=$demo/Zelk/"
cp tests/data/pe/with-version.exe "$demo/Zelk/Zelk01.exe"
printf '%s' "$password" >"$install/credentials/dashboard-password"
printf '%s' "Demo-Pass01" >"$install/credentials/store-password"
printf '%s' "Reps0001" >"$install/credentials/reports-password"
chmod 600 "$install/credentials/"*
chmod 700 "$install/credentials"
cat >"$install/VeltorSvc.ini" <<INI
[Settings]
PathTableFolder=$demo/lanepos/
PublicIPHost=127.0.0.1:$echo_port

[Dashboard]
Uri=mongodb://veltor@127.0.0.1:$port/harwick
INI
if [ "$odbc" = 1 ]; then
  cat >>"$install/VeltorSvc.ini" <<INI

[StoreDatabase]
DictionaryConnection=Driver=SQLite3;Database={Path};NoCreat=1
INI
  echo "   (the store database through ODBC: the SQLite ODBC driver, registered as SQLite3)"
fi
echo "   (Ads.ini is derived from the point-of-sale path table at the first start)"

echo
echo "== Running one collection cycle: VeltorSvc /once"
export XDG_DATA_HOME="$demo/data-home"
status=0
"$install/VeltorSvc" /once 2>"$demo/journal.txt" || status=$?
echo "   exit code $status"
if [ -s "$demo/journal.txt" ]; then
  echo "== Journal entries of the cycle:"
  cat "$demo/journal.txt"
fi

echo
echo "== Ads.ini, as the service derived it:"
cat "$install/Ads.ini"
echo "== The settings file, with the store identity it found:"
cat "$install/VeltorSvc.ini"
echo "== The store's document on the dashboard, as mirrored into $XDG_DATA_HOME/Veltor/Veltor.ini:"
cat "$XDG_DATA_HOME/Veltor/Veltor.ini"
exit "$status"
