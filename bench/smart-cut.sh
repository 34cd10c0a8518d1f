#!/usr/bin/env bash
# A trim of 30 s out of a 60 s 1080p30 H.264 movie, on two sources: a keyframe
# every 2 s (gop60) and x264's default groups of up to 250 pictures (gop250).
# Each is cut four ways in one hyperfine run: brindle-cli's fast cut (its
# default), brindle-cli's full re-encode, the ffmpeg tool's stream copy (fast,
# but not frame-exact at the ends) and the ffmpeg tool's full re-encode. Prints
# each route's time and output size, and the fast cut's time and size against
# the stream copy's. Not a test: it prints numbers.
#   bench/smart-cut.sh [BUILD_DIR]
# SOURCES="gop250" picks sources; SIZE=1280x720 makes smaller pictures;
# FULL=0 leaves the two full re-encodes out (they take most of the time).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine ffmpeg python3

make_work_dir
size=${SIZE:-1920x1080}
from=10.5
to=40.5

make_source() {  # name x264-options...
  local name=$1
  shift
  echo "making 60 s of ${size}p30 H.264 ($name) + AAC ..."
  ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=30:duration=60" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
    -c:v libx264 -preset veryfast "$@" -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 \
    "$work/$name.mp4"
}

cut_source() {  # name
  local name=$1 src=$work/$1.mp4
  local routes=(-n fast-cut "$cli trim $src --from $from --to $to -o $work/$name-a.mp4 -q")
  if [ "${FULL:-1}" != 0 ]; then
    routes+=(-n reencode
      "$cli trim $src --from $from --to $to --exact-reencode -o $work/$name-b.mp4 -q")
  fi
  routes+=(-n ffmpeg-copy "ffmpeg -v error -y -ss $from -to $to -i $src -c copy $work/$name-c.mp4")
  if [ "${FULL:-1}" != 0 ]; then
    routes+=(-n ffmpeg-reencode "ffmpeg -v error -y -ss $from -to $to -i $src \
      -c:v libx264 -preset medium -c:a aac $work/$name-d.mp4")
  fi
  hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$work/$name.json" "${routes[@]}" \
    >/dev/null
  "$cli" trim "$src" --from $from --to $to --verbose -o "$work/$name-route.mp4" 2>&1 >/dev/null |
    grep -o 'fast cut: [^;]*' | tail -1 | sed "s/^/$name route: /" || true
  python3 - "$work/$name.json" "$name" "$work" <<'PY'
import json, os, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
name, work = sys.argv[2], sys.argv[3]
files = {"fast-cut": "a", "reencode": "b", "ffmpeg-copy": "c", "ffmpeg-reencode": "d"}
def size(route):
    path = os.path.join(work, f"{name}-{files[route]}.mp4")
    return os.path.getsize(path) if os.path.exists(path) else 0
print(f"{name:<7} {'route':<16} {'mean s':>8} {'± sd':>6} {'min s':>7} {'MB':>8}")
for route in files:
    if route not in r:
        continue
    x = r[route]
    print(f"{'':<7} {route:<16} {x['mean']:8.2f} {x['stddev']:6.2f} {x['min']:7.2f}"
          f" {size(route) / 1e6:8.2f}")
fast, copy = r["fast-cut"], r["ffmpeg-copy"]
print(f"{name:<7} fast cut / ffmpeg copy: time {fast['mean'] / copy['mean']:.1f}x"
      f" ({fast['mean'] - copy['mean']:.2f} s more),"
      f" size {size('fast-cut') / max(1, size('ffmpeg-copy')):.3f}x")
PY
}

wanted() { [ -z "${SOURCES:-}" ] || [[ " $SOURCES " == *" $1 "* ]]; }
wanted gop60 && make_source gop60 -g 60
wanted gop250 && make_source gop250
echo
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
wanted gop60 && cut_source gop60
wanted gop250 && cut_source gop250
exit 0
