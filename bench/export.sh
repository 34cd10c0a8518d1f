#!/usr/bin/env bash
# Side-by-side timings of brindle-cli exports against the ffmpeg tool doing the
# same work with the same encoder, preset and quality, on the same input, plus
# the peak memory of a 1080p export. Not a test: it prints numbers.
#   bench/export.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-30}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine ffmpeg python3

make_work_dir
src=$work/src.mp4
echo "making ${seconds} s of 1080p30 H.264 + AAC ..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 "$src"

# The encoder settings brindle-cli uses for its highest-quality movies.
x264="-c:v libx264 -preset fast -crf 18 -x264-params rc-lookahead=6:sync-lookahead=0 -pix_fmt yuv420p"
aac="-c:a aac -b:a 256k"

run() {  # name brindle-command ffmpeg-command
  local name=$1
  hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$work/$name.json" \
    -n brindle "$2" -n ffmpeg "$3" >/dev/null
  python3 - "$work/$name.json" "$name" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"{sys.argv[2]:<14} brindle {r['brindle']:7.2f} s   ffmpeg {r['ffmpeg']:7.2f} s   ratio {r['brindle']/r['ffmpeg']:.3f}")
PY
}

echo
echo "case           times (mean of ${RUNS:-3} runs)                       brindle / ffmpeg"
run trim "$cli trim $src -o $work/a.mp4 -q" \
  "ffmpeg -v error -y -i $src $x264 $aac -movflags +faststart $work/b.mp4"
run scale-0.5 "$cli trim $src -o $work/a.mp4 --scale 0.5 -q" \
  "ffmpeg -v error -y -i $src -vf scale=960:540:flags=lanczos $x264 $aac -movflags +faststart $work/b.mp4"
run crop "$cli crop $src -o $work/a.mp4 --rect 480,270,960,540 -q" \
  "ffmpeg -v error -y -i $src -vf crop=960:540:480:270 $x264 $aac -movflags +faststart $work/b.mp4"
run sound-m4a "$cli extract-audio $src -o $work/a.m4a -q" \
  "ffmpeg -v error -y -i $src -vn $aac -movflags +faststart $work/b.m4a"
run sound-wav "$cli audio-trim $src -o $work/a.wav --from 0.5 -q" \
  "ffmpeg -v error -y -ss 0.5 -i $src -vn -c:a pcm_s16le $work/b.wav"

echo
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo "peak memory of a 1080p trim: $(( $(peak "$cli" trim "$src" -o "$work/m.mp4" -q) / 1024 )) MB (${seconds} s of movie)"
