#!/usr/bin/env bash
# Formats the C++ sources in place as .clang-format has them: the tracked
# *.cpp and *.h files, and nothing else (clang-format takes any file it is
# given for C++, Markdown included, and would mangle it). The test command
# checks the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 20 clang-format -i
