#!/usr/bin/env bash
# Configures and builds one build folder: build.sh DIR [CMAKE OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -G Ninja -DBRINDLE_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
