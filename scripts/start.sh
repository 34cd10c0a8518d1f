#!/usr/bin/env bash
# Installs what Brindle needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
exec build/src/gui/app/brindle "$@"
