#!/usr/bin/env bash
# Playback through the player at 1x (null sound output, off-screen pictures)
# against the ffmpeg tool decoding the same file to null, on a 1080p30 H.264
# movie with AAC sound and a keyframe every 2 s; then the time from a seek to
# an arbitrary frame until that frame is shown. Not a test: it prints numbers.
#   bench/playback.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-30}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_tools ffmpeg python3 cmake ninja
[ -f "$build/build.ninja" ] || { echo "configure $build first (scripts/build.sh $build)"; exit 1; }
ninja -C "$build" bench_playback >/dev/null
bench=$build/bench/bench_playback

make_work_dir
src=$work/src1080.mp4
echo "making $((seconds + 2)) s of 1080p30 H.264 (keyframe every 2 s) + AAC ..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$((seconds + 2))" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$((seconds + 2))" \
  -c:v libx264 -preset veryfast -crf 20 -g 60 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 "$src"

cpu() {  # command... -> "user+system seconds" of the command
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/out" 2>&1
  python3 -c "import sys; u, s = open(sys.argv[1]).read().split()[-2:]; print(f'{float(u) + float(s):.2f}')" "$work/time"
}

echo
echo "== playing $seconds s at 1x, then seeking =="
ours=$(cpu "$bench" "$src" --seconds "$seconds")
cat "$work/out"
echo
echo "== decoding the same $seconds s to null with ffmpeg =="
theirs=$(cpu ffmpeg -v error -t "$seconds" -i "$src" -f null -)
python3 - "$ours" "$theirs" "$seconds" <<'PY'
import sys
ours, theirs, seconds = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
print(f"CPU time: playback {ours:.2f} s (includes the seeks), ffmpeg -f null {theirs:.2f} s, "
      f"ratio {ours / theirs:.2f}")
PY
grep '^played' "$work/out" | sed 's/^/  /'
