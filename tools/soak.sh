#!/bin/bash
# Long-run confidence, not part of the test command: builds the hosted soak (tools/soak/) and
# the plug-ins under AddressSanitizer + UndefinedBehaviorSanitizer (clang 14, the build tree
# build-asan that tools/test-sanitizers.sh uses) and runs it for SECONDS (an hour by
# default): the VST3 and the LV2 side by side in real time, every parameter automated, the
# state saved and restored every second, the editor opened and closed every three seconds,
# under a virtual display of its own. On a shared machine run it as
#   nice -n 19 bash tools/soak.sh [SECONDS]
# It prints the soak's figures; exit status 0 only when the run ends clean (the sanitizers
# stop it at the first fault they find, with their report).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-3600}"
supp="$(pwd)/tests/sanitizers/lsan.supp"

CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELL_SANITIZE="address;undefined" -DVELL_FUZZ=ON -DVELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$(nproc)" --target vell_soak

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home"
echo "soaking for $seconds s"
HOME="$scratch/home" xvfb-run -a -s "-screen 0 1920x1080x24" build-asan/vell_soak_artefacts/RelWithDebInfo/vell_soak "$seconds"
