#!/usr/bin/env bash
# Builds FerretDB (the MongoDB-wire server that tests and the demo run on
# loopback) from its Go module, once; later runs take the cached binary.
# Prints the binary's path on its last line.
set -euo pipefail

version=v1.24.2
# The dependency cache: $VELTOR_CACHE, else veltorsvc in the user's cache folder.
cache="${VELTOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/veltorsvc}"
bin="$cache/ferretdb-$version/ferretdb"

if [ -x "$bin" ] && "$bin" --version >/dev/null 2>&1; then
  echo "$bin"
  exit 0
fi

go_cmd=$(command -v go || true)
[ -n "$go_cmd" ] || go_cmd=/usr/local/go/bin/go
if ! "$go_cmd" version >/dev/null 2>&1; then
  echo "install-ferretdb: Go 1.24 or newer is needed to build FerretDB" >&2
  exit 1
fi

echo "install-ferretdb: building FerretDB $version (a few minutes, once)" >&2
module_dir=$("$go_cmd" mod download -json "github.com/FerretDB/FerretDB@$version" |
  sed -n 's/^[[:space:]]*"Dir": "\(.*\)",\{0,1\}$/\1/p')
[ -d "$module_dir" ] || { echo "install-ferretdb: module download failed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$module_dir" "$work/src"
chmod -R u+w "$work/src"
# The module zip lacks the version file that the build embeds.
mkdir -p "$work/src/build/version"
echo "$version" > "$work/src/build/version/version.txt"
(cd "$work/src" && CGO_ENABLED=0 "$go_cmd" build -trimpath -o "$work/ferretdb" ./cmd/ferretdb)

mkdir -p "$(dirname "$bin")"
mv "$work/ferretdb" "$bin.tmp"
mv "$bin.tmp" "$bin"
echo "$bin"
