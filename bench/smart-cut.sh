#!/usr/bin/env bash
# A trim of 30 s out of a 60 s 1080p30 H.264 movie (a keyframe every 2 s), four
# ways in one hyperfine run: brindle-cli's fast cut (its default), brindle-cli's
# full re-encode, the ffmpeg tool's stream copy (fast, but not frame-exact at
# the ends) and the ffmpeg tool's full re-encode. Not a test: it prints numbers.
#   bench/smart-cut.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine ffmpeg python3

make_work_dir
src=$work/src.mp4
echo "making 60 s of 1080p30 H.264 (keyframe every 2 s) + AAC ..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
  -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 "$src"

from=10.5
to=40.5
echo
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
routes=(-n fast-cut "$cli trim $src --from $from --to $to -o $work/a.mp4 -q")
# The full re-encode needs a brindle-cli that has --exact-reencode.
if [[ "$("$cli" 2>&1 || true)" == *--exact-reencode* ]]; then
  routes+=(-n reencode "$cli trim $src --from $from --to $to --exact-reencode -o $work/b.mp4 -q")
else
  echo "this brindle-cli has no --exact-reencode: its full re-encode is left out"
fi
routes+=(-n ffmpeg-copy "ffmpeg -v error -y -ss $from -to $to -i $src -c copy $work/c.mp4")
routes+=(-n ffmpeg-reencode
  "ffmpeg -v error -y -ss $from -to $to -i $src -c:v libx264 -preset medium -c:a aac $work/d.mp4")
hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$work/cut.json" "${routes[@]}" >/dev/null
python3 - "$work/cut.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
fast = r["fast-cut"]["mean"]
print(f"{'route':<16} {'mean s':>8} {'± sd':>6} {'min s':>7}   this / fast cut")
for name in ["fast-cut", "reencode", "ffmpeg-copy", "ffmpeg-reencode"]:
    if name not in r:
        continue
    x = r[name]
    print(f"{name:<16} {x['mean']:8.2f} {x['stddev']:6.2f} {x['min']:7.2f}   {x['mean'] / fast:.2f}")
PY
