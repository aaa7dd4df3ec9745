#!/usr/bin/env bash
# Builds VeltorSvc, lays out a demo install folder, runs the service in the
# foreground through its first collection cycle, stops it as systemd would,
# and shows what it wrote. Leaves nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target VeltorSvc

demo=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$demo"' EXIT
mkdir -p "$demo/install" "$demo/store"
cp build/release/host/VeltorSvc "$demo/install/"
printf '[Databases]\nZelkWin3DD=%s/ZelkWin3DD.add;D\n' "$demo/store" > "$demo/install/Ads.ini"
printf '[Options]\nUploadIntervalMinutes=1\n' > "$demo/install/VeltorSvc.ini"

echo "== Starting the service in $demo/install (first cycle after one second)"
"$demo/install/VeltorSvc" 2> "$demo/journal.txt" &
pid=$!
sleep 3
echo "== Stopping it with SIGTERM, as systemd does"
kill -TERM "$pid"
wait "$pid" && echo "== The service stopped cleanly (exit code 0)"

echo "== The settings file it keeps beside the program (VeltorSvc.ini):"
cat "$demo/install/VeltorSvc.ini"
echo "== Its journal entries (empty when the cycle ran without errors):"
cat "$demo/journal.txt"
