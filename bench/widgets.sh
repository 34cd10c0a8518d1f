#!/usr/bin/env bash
# The media widgets' drawing costs, offscreen: the waveform view's repaint at
# 1920x300 while the play position moves (10 s and 60 min outlines), the time
# and peak memory from load to the drawn outline of 60 min of 48 kHz stereo
# (bench_widgets), and the media browser painting 500 tiles (bench_browser).
# Not a test: it prints numbers.
#   bench/widgets.sh [BUILD_DIR] [TILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
tiles=${2:-500}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_tools ffmpeg
cmake --build "$build" --target bench_widgets bench_browser >/dev/null ||
  { echo "cannot build bench_widgets / bench_browser" >&2; exit 1; }
make_work_dir
export QT_QPA_PLATFORM=offscreen
echo "== waveform view =="
"$build/bench/bench_widgets"
echo "== media browser, $tiles tiles =="
ffmpeg -v error -f lavfi -i "testsrc=size=320x180:rate=25:duration=2" \
  -f lavfi -i "sine=frequency=440:duration=2" -c:v libx264 -pix_fmt yuv420p -c:a aac \
  -shortest "$work/tile.mp4"
"$build/bench/bench_browser" "$work/tile.mp4" "$tiles"
