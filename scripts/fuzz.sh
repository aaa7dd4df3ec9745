#!/usr/bin/env bash
# Builds the fuzz targets (build preset "fuzz": the targets of the
# sanitizer build, clang 14 with libFuzzer, ASan and UBSan, which the
# sanitizer tests share), replays each seed corpus and runs each target for
# SECONDS seconds (10 by default). A crash, a sanitizer finding or a broken
# property stops the run with a non-zero exit code and leaves the input
# that found it in build/sanitize/findings/.
#
#   ./scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
# Configured once (the sanitizer tests may be running from this build).
grep -q '^VELTOR_BUILD_FUZZ:BOOL=ON' build/sanitize/CMakeCache.txt 2>/dev/null ||
  cmake --preset sanitize >/dev/null
cmake --build --preset fuzz >/dev/null

findings="$PWD/build/sanitize/findings"
mkdir -p "$findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# target, then its seed folders (the first in fuzz/corpus, others read only)
targets=(
  "fuzz_ini fuzz/corpus/ini"
  "fuzz_dbf fuzz/corpus/dbf"
  "fuzz_pe fuzz/corpus/pe tests/data/pe"
  "fuzz_dialect fuzz/corpus/dialect"
  "fuzz_http_answer fuzz/corpus/http_answer"
  "fuzz_ads_ini fuzz/corpus/ads_ini"
  "fuzz_mapped_drives fuzz/corpus/mapped_drives"
  "fuzz_bson fuzz/corpus/bson"
)
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for entry in "${targets[@]}"; do
  read -r target seeds <<<"$entry"
  program="build/sanitize/fuzz/$target"
  mkdir -p "$work/$target"
  # shellcheck disable=SC2086
  if ! "$program" -runs=0 -artifact_prefix="$findings/$target-" $seeds >"$work/$target.replay" 2>&1; then
    echo "fuzz: $target fails on its seed corpus:" >&2
    tail -n 30 "$work/$target.replay" >&2
    status=1
    continue
  fi
  # shellcheck disable=SC2086
  if ! (cd "$work" && "$OLDPWD/$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -artifact_prefix="$findings/$target-" "$work/$target" $(for s in $seeds; do echo "$OLDPWD/$s"; done)) \
        >"$work/$target.log" 2>&1; then
    echo "fuzz: $target found a fault:" >&2
    tail -n 40 "$work/$target.log" >&2
    status=1
    continue
  fi
  echo "fuzz: $target: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$work/$target.log" | tail -n 1)s, no finding"
done
exit "$status"
