#!/usr/bin/env bash
# The fast cut on each kind of source people bring, beside the full re-encode of
# the same range: the route brindle-cli takes (its route line) and both times,
# one hyperfine run per kind. Not a test: it prints numbers.
#   bench/fast-cut-kinds.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine ffmpeg python3
make_work_dir

# 20 s of 1280x720, a keyframe every 2 s, AAC beside it.
picture="testsrc2=size=1280x720:rate=30:duration=20"
tone="sine=frequency=1000:sample_rate=48000:duration=20"
h264=(-c:v libx264 -preset veryfast -g 60 -bf 3 -pix_fmt yuv420p)
declare -A kinds=(
  [mp4-closed-gop]="${h264[*]} -c:a aac|mp4"
  [mp4-open-gop]="-c:v libx264 -preset veryfast -g 60 -bf 3 -x264-params open-gop=1 -pix_fmt yuv420p -c:a aac|mp4"
  [mpeg-ts]="${h264[*]} -c:a aac|ts"
  [matroska]="${h264[*]} -c:a aac|mkv"
  [mov]="${h264[*]} -c:a aac|mov"
  [hevc]="-c:v libx265 -preset ultrafast -x265-params keyint=60:log-level=error -tag:v hvc1 -pix_fmt yuv420p -c:a aac|mp4"
  [hevc-10bit]="-c:v libx265 -preset ultrafast -x265-params keyint=60:log-level=error -tag:v hvc1 -pix_fmt yuv420p10le -c:a aac|mp4"
  [interlaced]="-c:v libx264 -preset veryfast -g 60 -flags +ildct+ilme -x264-params tff=1 -pix_fmt yuv420p -c:a aac|mp4"
)
from=2.345
to=12.891
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %9s %9s %7s  %s\n' kind "fast s" "full s" "fast/full" "route"
for kind in mp4-closed-gop mp4-open-gop mpeg-ts matroska mov hevc hevc-10bit interlaced; do
  IFS='|' read -r args ext <<<"${kinds[$kind]}"
  src=$work/$kind.$ext
  # shellcheck disable=SC2086
  ffmpeg -v error -f lavfi -i "$picture" -f lavfi -i "$tone" $args -shortest "$src"
  route=$("$cli" trim "$src" --from $from --to $to --verbose -o "$work/route.mp4" 2>&1 >/dev/null \
    | tr '\r' '\n' | grep -m1 -E 'fast cut:|every picture' | sed 's/^.*\(fast cut:\|re-encoding every\)/\1/' || true)
  hyperfine --runs "${RUNS:-1}" --export-json "$work/$kind.json" \
    -n fast "$cli trim $src --from $from --to $to -o $work/a.mp4 -q" \
    -n full "$cli trim $src --from $from --to $to --exact-reencode -o $work/b.mp4 -q" >/dev/null
  python3 - "$work/$kind.json" "$kind" "$route" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"{sys.argv[2]:<16} {r['fast']:9.2f} {r['full']:9.2f} {r['fast'] / r['full']:9.2f}  {sys.argv[3]}")
PY
done
