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
# Cold start to the first painted window, next to a plain Qt Widgets program of
# the same size and shape (bench_qt_peer): the page cache is dropped before
# each run when this runs as root, so both load their libraries from disk.
cmake --build "$build" --target bench_qt_peer >/dev/null ||
  { echo "cannot build bench_qt_peer" >&2; exit 1; }
prepare="true"
if [ "$(id -u)" = 0 ] && (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
  prepare="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
  echo "cold starts (page cache dropped before each run):"
else
  echo "warm starts (dropping the page cache needs root):"
fi
xvfb-run -a -s "-screen 0 1280x800x24" hyperfine -N --runs "$runs" --prepare "$prepare" \
  --export-json "${TMPDIR:-/tmp}/brindle-cold.json" \
  -n brindle "$build/bench/bench_startup --shown" \
  -n "brindle --classic" "$build/bench/bench_startup --classic --shown" \
  -n "qt peer" "$build/bench/bench_qt_peer" >/dev/null 2>&1
python3 - "${TMPDIR:-/tmp}/brindle-cold.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
peer = r["qt peer"]["mean"]
for name in ("brindle", "brindle --classic", "qt peer"):
    x = r[name]
    print(f"{name:<18} {x['mean']*1000:7.1f} ± {(x['stddev'] or 0)*1000:5.1f} ms   ratio {x['mean']/peer:.2f}")
PY
