#!/bin/bash
# Builds everything and runs every test: the Release suite, then the sanitizer stages
# (AddressSanitizer + UndefinedBehaviorSanitizer with bounded fuzzing, ThreadSanitizer).
# VELL_QUICK_TESTS=1 runs the Release suite only. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
sh tools/setup-deps.sh

build="${VELL_BUILD_DIR:-build}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)" | tee "$log"

if [ "${VELL_QUICK_TESTS:-0}" != 1 ]; then
    bash tools/test-sanitizers.sh | tee -a "$log"
fi

# One closing line over every ctest run above (a failure has already stopped the script).
total=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')
echo "tests: $total passed, 0 failed"
