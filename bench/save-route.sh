#!/usr/bin/env bash
# The window's save route (offscreen, every progress value hopping to the GUI
# thread and drawn) against brindle-cli writing the same file: the hop must not
# slow the engine. Not a test: it prints numbers.
#   bench/save-route.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-30}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine ffmpeg python3
cmake --build "$build" --target bench_save_route >/dev/null || { echo "cannot build bench_save_route" >&2; exit 1; }
route=$build/bench/bench_save_route

make_work_dir
src=$work/src.mp4
echo "making ${seconds} s of 1080p30 H.264 + AAC ..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 "$src"

scale=${SCALE:-0.5}
QT_QPA_PLATFORM=offscreen hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$work/r.json" \
  -n window "QT_QPA_PLATFORM=offscreen $route $src $work/a.mp4 $scale" \
  -n cli "$cli trim $src -o $work/b.mp4 --scale $scale" >/dev/null
python3 - "$work/r.json" "$work" <<'PY'
import json, os, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
w, c = r["window"], r["cli"]
sa = os.path.getsize(os.path.join(sys.argv[2], "a.mp4"))
sb = os.path.getsize(os.path.join(sys.argv[2], "b.mp4"))
print(f"save route  window {w['mean']:6.2f} ±{(w['stddev'] or 0):4.2f} s   brindle-cli {c['mean']:6.2f} ±{(c['stddev'] or 0):4.2f} s"
      f"   ratio {w['mean']/c['mean']:.3f} (min {w['min']/c['min']:.3f})   size {sa/1e6:.2f} / {sb/1e6:.2f} MB")
PY
