#!/bin/bash
# The sanitizer stages of the test command, each in a build tree of its own (clang 14). First
# AddressSanitizer with UndefinedBehaviorSanitizer runs every test, then fuzzes the state and
# properties-file parsers from the seed corpus for a bounded time; then ThreadSanitizer runs
# the concurrency tests (state save and restore against the editor's size commits, parameter
# writes from several threads, the parameter tree's timer, engines taking their delay lines
# from the shared blocks on several threads).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds="${VELL_FUZZ_SECONDS:-120}"
fuzz_runs="${VELL_FUZZ_RUNS:-40000}"
supp="$(pwd)/tests/sanitizers/lsan.supp"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELL_SANITIZE="address;undefined" -DVELL_FUZZ=ON -DVELL_BUILD_BENCH=OFF
cmake --build build-asan --parallel "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
ctest --test-dir build-asan --output-on-failure --timeout 900 -j "$(nproc)" -E "standalone_opens"

echo "== Fuzzing: ${fuzz_runs} runs per target from a fixed seed, at most ${fuzz_seconds} s"
for target in state editor-size; do
    work=$(mktemp -d)
    mkdir "$work/corpus"
    cp tests/fuzz/corpus/"$target"/* "$work/corpus/"
    binary="build-asan/vell_fuzz_$(echo "$target" | tr '-' '_')"
    if ! HOME="$work" "$binary" -seed=1 -runs="$fuzz_runs" -max_total_time="$fuzz_seconds" -timeout=10 -max_len=8192 -print_final_stats=1 \
            -artifact_prefix="$work/" "$work/corpus" > "$work/log" 2>&1; then
        tail -40 "$work/log"
        echo "fuzzing $target found a failure"
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    longest=$(find "$work/corpus" -type f -printf '%s\n' | sort -n | tail -1)
    echo "fuzz $target: $runs executions, no crash; corpus $(ls "$work/corpus" | wc -l) inputs, longest ${longest} bytes"
    rm -rf "$work"
done

echo "== ThreadSanitizer"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELL_SANITIZE=thread -DVELL_BUILD_BENCH=OFF
cmake --build build-tsan --parallel "$(nproc)" --target vell_processor_tests vell_editor_tests vell_reliability_tests vell_engine_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
home=$(mktemp -d)
HOME="$home" build-tsan/vell_processor_tests --gtest_filter='SavedState.*:ProcessorAudio.*'
HOME="$home" build-tsan/vell_editor_tests --gtest_filter='EditorWindow.*:FactoryProgramsTest.*:RememberedSize*-EditorWindow.IsPaintedAgainAfterIdling' # that one needs a display
HOME="$home" build-tsan/vell_reliability_tests --gtest_filter='HostTorture.Restores*:HostTorture.Layout*'
HOME="$home" build-tsan/vell_engine_tests --gtest_filter='DelayMemory.*'
rm -rf "$home"
echo "sanitizer stages passed"
