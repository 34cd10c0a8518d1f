#!/usr/bin/env bash
# Installs what Brindle needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -x build/src/app/brindle ]; then
  exec build/src/app/brindle "$@"
fi
# Until the window lands, the command-line front end is what there is to run.
exec build/src/cli/brindle-cli --help
