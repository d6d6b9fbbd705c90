#!/usr/bin/env bash
# Long differential run of the SH-3 core against qemu-sh4eb: random instruction blocks from
# several seeds, each compared register by register and byte by byte.
#   tools/cpu/qemu_diff.sh [blocks per seed] [first seed] [seed count]
# Needs a configured build folder (VX4K_BUILD_DIR, default build).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VX4K_BUILD_DIR:-$root/build}"
blocks="${1:-100000}"
first="${2:-1000}"
count="${3:-4}"

cmake --build "$build" --target vx4k_cpu_qemu_diff_tests -j2 >/dev/null
status=0
for ((seed = first; seed < first + count; ++seed)); do
  if ! VX4K_DIFF_BLOCKS="$blocks" VX4K_DIFF_SEED="$seed" \
      "$build/tests/cpu/vx4k_cpu_qemu_diff_tests" --gtest_brief=1 | grep -E 'qemu differential|differs|Failure'; then
    status=1
  fi
done
exit "$status"
