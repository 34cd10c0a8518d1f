#!/usr/bin/env bash
# Installs what Brindle needs, builds it, and runs every test; then builds the
# engine again under AddressSanitizer + UndefinedBehaviorSanitizer and runs its
# tests there, since bad media input must never be undefined behaviour.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

echo "== build and test =="
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== engine under AddressSanitizer + UndefinedBehaviorSanitizer =="
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=ON -DBRINDLE_ENGINE_ONLY=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -L engine
