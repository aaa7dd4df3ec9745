#!/usr/bin/env bash
# Builds FerretDB (the MongoDB-wire server that tests and the demo run on
# loopback) from its Go module into the dependency cache, once for each
# version of this script, FerretDB and Go; later runs take the cached
# binary. Points the link "ferretdb" in the cache at it, for tests run
# without the test script. Prints the binary's path on its last line.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=scripts/dependency-cache.sh
. "$here/dependency-cache.sh"

version=v1.24.2

go_cmd=$(command -v go || true)
[ -n "$go_cmd" ] || go_cmd=/usr/local/go/bin/go
if ! "$go_cmd" version >/dev/null 2>&1; then
  echo "install-ferretdb: Go 1.24 or newer is needed to build FerretDB" >&2
  exit 1
fi

# The build's flags are in this script; the Go toolchain is the other input.
folder=$("$go_cmd" version |
  dependency_cache_folder "ferretdb-$version" "$here/install-ferretdb.sh")
bin="$folder/ferretdb"

if [ -x "$bin" ] && "$bin" --version >/dev/null 2>&1; then
  ln -sfn "$bin" "$(dependency_cache_root)/ferretdb"
  echo "$bin"
  exit 0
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
ln -sfn "$bin" "$(dependency_cache_root)/ferretdb"
echo "$bin"
