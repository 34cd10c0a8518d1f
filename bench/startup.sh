#!/usr/bin/env bash
# The window's start-up in a real X server (Xvfb, xcb): process start to the first
# tool's view on screen, in both looks, and the first jump of the help page
# (goal: each under 1 s). Five runs of each; not a test, it prints numbers.
#   bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-5}
cmake --build "$build" --target bench_startup >/dev/null ||
  { echo "cannot build bench_startup" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  for look in "" --classic; do
    for _ in $(seq '"$runs"'); do "$0" $look; done
  done' "$build/bench/bench_startup" 2>/dev/null
# The whole process, libraries loaded before main() included, start to exit after
# the first jump.
xvfb-run -a -s "-screen 0 1280x800x24" hyperfine -N --warmup 2 --runs "$runs" \
  "$build/bench/bench_startup" "$build/bench/bench_startup --classic" 2>/dev/null |
  grep -E 'Benchmark|Time'
