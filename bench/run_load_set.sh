#!/usr/bin/env bash
# Checks and loads a full synthetic set from a folder, a stored zip and a deflated zip, one process each.
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
tool="$build/bench/board/load_set_bench"
export VX4K_BINARY_DIR="$build"
"$tool" prepare
for mode in folder zip deflated; do "$tool" "check-$mode"; "$tool" "$mode"; done
