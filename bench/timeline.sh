#!/usr/bin/env bash
# The Video Trimmer's timeline on an hour of 1080p: how long after the file is
# dropped every picture of the strip is there, and the ticks at its cut points
# (which read the whole file's packets). Three runs; the first may read the
# file from disk. Not a test: it prints numbers.
#   bench/timeline.sh [BUILD_DIR] [MOVIE]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bench=$build/bench/bench_timeline
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_tools ffmpeg
[ -x "$bench" ] || { echo "$bench is missing: build the bench_timeline target"; exit 1; }
make_work_dir

movie=${2:-}
if [ -z "$movie" ]; then
  movie=$work/hour.mp4
  echo "making an hour of 1080p (5 pictures a second, a keyframe every 50 s) ..."
  ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=5:duration=3600 \
    -f lavfi -i sine=frequency=440:duration=3600 -c:v libx264 -preset ultrafast -g 250 \
    -pix_fmt yuv420p -c:a aac -b:a 64k -shortest "$movie"
fi
for run in 1 2 3; do
  printf 'run %d: ' "$run"
  QT_QPA_PLATFORM=offscreen "$bench" "$movie" 2>/dev/null
done
