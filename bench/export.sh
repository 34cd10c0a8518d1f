#!/usr/bin/env bash
# Side-by-side timings of brindle-cli exports against the ffmpeg tool doing the
# same work with the same encoder, preset and quality, on the same input, plus
# the peak memory of a 1080p export. Not a test: it prints numbers.
#   bench/export.sh [BUILD_DIR] [SECONDS]
# CASES="crop-48k trim" runs only the cases named (all of them by default).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-30}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine ffmpeg python3

make_work_dir
wanted() { [ -z "${CASES:-}" ] || [[ " $CASES " == *" $1 "* ]]; }

src=$work/src.mp4
if wanted trim || wanted scale-0.5 || wanted crop || wanted crop-640 || wanted speed ||
  wanted sound-m4a || wanted sound-wav || wanted peak; then
  echo "making ${seconds} s of 1080p30 H.264 + AAC ..."
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 "$src"
fi

# A crop's sound matters as much as its picture: this movie's sound is stereo
# 48 kHz, its picture encoded at the encoder's default preset.
src48=$work/src48.mp4
if wanted crop-48k; then
  echo "making ${seconds} s of 1080p30 H.264 + AAC 128 kb/s stereo 48 kHz ..."
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -crf 20 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -ar 48000 "$src48"
fi

# The encoder settings brindle-cli uses for its highest-quality movies.
x264="-c:v libx264 -preset fast -crf 18 -x264-params rc-lookahead=6:sync-lookahead=0 -pix_fmt yuv420p"
aac="-c:a aac -b:a 256k"

run() {  # name brindle-command ffmpeg-command; both write $work/a.* and $work/b.*
  local name=$1
  wanted "$name" || return 0
  rm -f "$work"/a.* "$work"/b.*
  hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$work/$name.json" \
    -n brindle "$2" -n ffmpeg "$3" >/dev/null
  python3 - "$work/$name.json" "$name" "$work" <<'PY'
import glob, json, os, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
b, f = r["brindle"], r["ffmpeg"]
def size(pattern):
    files = glob.glob(os.path.join(sys.argv[3], pattern))
    return os.path.getsize(files[0]) if files else 0
sa, sb = size("a.*"), size("b.*")
print(f"{sys.argv[2]:<10} brindle {b['mean']:6.2f} ±{b['stddev']:4.2f} (min {b['min']:6.2f}) s"
      f"   ffmpeg {f['mean']:6.2f} ±{f['stddev']:4.2f} (min {f['min']:6.2f}) s"
      f"   ratio {b['mean']/f['mean']:.3f} (min {b['min']/f['min']:.3f})"
      f"   size {sa/1e6:.2f} / {sb/1e6:.2f} MB = {sa/sb if sb else 0:.3f}")
PY
}

echo
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "case       times (mean ± sd of ${RUNS:-3} runs)                                brindle / ffmpeg, output sizes"
run trim "$cli trim $src -o $work/a.mp4 -q" \
  "ffmpeg -v error -y -i $src $x264 $aac -movflags +faststart $work/b.mp4"
run scale-0.5 "$cli trim $src -o $work/a.mp4 --scale 0.5 -q" \
  "ffmpeg -v error -y -i $src -vf scale=960:540:flags=lanczos $x264 $aac -movflags +faststart $work/b.mp4"
run crop "$cli crop $src -o $work/a.mp4 --rect 480,270,960,540 -q" \
  "ffmpeg -v error -y -i $src -vf crop=960:540:480:270 $x264 $aac -movflags +faststart $work/b.mp4"
# The Region Clipper's usual 640x360 window, both at brindle-cli's settings.
run crop-640 "$cli crop $src -o $work/a.mp4 --rect 640,360,640,360 -q" \
  "ffmpeg -v error -y -i $src -vf crop=640:360:640:360 $x264 $aac -movflags +faststart $work/b.mp4"
# Twice as fast, the pitch kept. The Speed Changer writes at 0.999 of the
# picture's size (1918x1078 from 1080p): the peer scales alike.
run speed "$cli speed $src -o $work/a.mp4 --factor 2 -q" \
  "ffmpeg -v error -y -i $src -filter_complex '[0:v]setpts=0.5*PTS,scale=trunc(iw*0.999/2)*2:trunc(ih*0.999/2)*2:flags=lanczos[v];[0:a]atempo=2[a]' -map '[v]' -map '[a]' $x264 $aac -movflags +faststart $work/b.mp4"
# As a user would run each: brindle-cli's own settings against the ffmpeg
# tool's usual ones for a crop.
run crop-48k "$cli crop $src48 -o $work/a.mp4 --rect 640,360,640,360 -q" \
  "ffmpeg -v error -y -i $src48 -vf crop=640:360:640:360 -c:v libx264 -preset medium -crf 18 -c:a aac -b:a 128k $work/b.mp4"
# The same AAC encoder at the same bit rate (256 kb/s) on both sides.
run sound-m4a "$cli extract-audio $src -o $work/a.m4a -q" \
  "ffmpeg -v error -y -i $src -vn $aac -movflags +faststart $work/b.m4a"
run sound-wav "$cli audio-trim $src -o $work/a.wav --from 0.5 -q" \
  "ffmpeg -v error -y -ss 0.5 -i $src -vn -c:a pcm_s16le $work/b.wav"

wanted peak || exit 0
echo
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo "peak memory of a 1080p trim: $(( $(peak "$cli" trim "$src" -o "$work/m.mp4" -q) / 1024 )) MB (${seconds} s of movie)"
