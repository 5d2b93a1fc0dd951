#!/bin/sh
# Builds everything in Release and runs every test. Installs missing Debian packages first.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup-deps.sh

build="${VELL_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)"
