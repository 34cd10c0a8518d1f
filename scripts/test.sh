#!/usr/bin/env bash
# Installs what Brindle needs, builds it, and runs every test; then builds the
# engine again under AddressSanitizer + UndefinedBehaviorSanitizer and runs its
# tests there, since bad media input must never be undefined behaviour; and once
# more under ThreadSanitizer, since the engine's jobs, decoders and players hand
# work between threads.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

echo "== build and test =="
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== engine under AddressSanitizer + UndefinedBehaviorSanitizer =="
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=address -DBRINDLE_ENGINE_ONLY=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -L engine

echo "== engine under ThreadSanitizer =="
# Optimised with debug information: the threads run near their real speed, so
# the same interleavings are tried, and reports still name the lines. The
# suppressions cover only libraries TSan cannot see into (FFmpeg, Qt, PulseAudio).
bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_SANITIZE=thread -DBRINDLE_ENGINE_ONLY=ON
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -L engine

echo "== fuzz targets, a short run each =="
# Every reader of a user's file under libFuzzer for 10 s (scripts/fuzz.sh 600 is
# the longer run); the inputs of earlier findings are replayed first.
# A fixed seed: the test command explores the same inputs on every run, so
# it fails only when the code changes, not by the luck of the draw.
FUZZ_SEED=1 bash scripts/fuzz.sh 10
