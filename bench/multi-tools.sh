#!/usr/bin/env bash
# The multi-file and processing tools, offscreen:
#   Video Joiner and Audio Joiner with 30 tiles: the last tile dragged to the
#     front, to the new preview's first sound          (goal: under 200 ms)
#   Noise Reduction, a 10-min stereo WAV: dropped to the cleaned version
#     ready, beside brindle-cli denoise on the same file (goal: within 1.3x)
# Not a test: it prints numbers.
#   bench/multi-tools.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_tools ffmpeg hyperfine
cmake --build "$build" --target bench_multi_tools brindle-cli >/dev/null ||
  { echo "cannot build bench_multi_tools" >&2; exit 1; }
tools=$build/bench/bench_multi_tools
cli=$build/src/cli/brindle-cli
make_work_dir
export QT_QPA_PLATFORM=offscreen
echo "making 30 short movies, 30 short sounds and 10 min of noisy 44.1 kHz stereo WAV ..."
ffmpeg -v error -f lavfi -i "testsrc2=size=640x360:rate=30:duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mp4"
ffmpeg -v error -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=2" "$work/clip.wav"
movies=() sounds=()
for n in $(seq -w 1 30); do
  cp "$work/clip.mp4" "$work/clip$n.mp4"; movies+=("$work/clip$n.mp4")
  cp "$work/clip.wav" "$work/clip$n.wav"; sounds+=("$work/clip$n.wav")
done
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=600" \
  -f lavfi -i "anoisesrc=color=white:amplitude=0.05:sample_rate=44100:duration=600" \
  -filter_complex "[0:a][1:a]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo" \
  -c:a pcm_s16le "$work/noisy.wav"

echo "Video Joiner: $("$tools" reorder video "${movies[@]}" 2>/dev/null)"
echo "Audio Joiner: $("$tools" reorder audio "${sounds[@]}" 2>/dev/null)"

w=() c=()
for _ in $(seq "${RUNS:-3}"); do
  w+=("$("$tools" denoise "$work/noisy.wav" 2>/dev/null | sed -n 's/^ready \(.*\) ms$/\1/p')")
  c+=("$("$cli" denoise "$work/noisy.wav" -o "$work/clean.wav" -q --verbose |
    sed -n 's/^time interval: \(.*\) ms$/\1/p')")
done
python3 - "${w[*]}" "${c[*]}" <<'PY'
import statistics, sys
w = [float(x) for x in sys.argv[1].split()]
c = [float(x) for x in sys.argv[2].split()]
print(f"denoise 10 min   window drop to ready {statistics.median(w)/1000:6.2f} s   "
      f"brindle-cli denoise {statistics.median(c)/1000:6.2f} s   "
      f"ratio {statistics.median(w)/statistics.median(c):.3f} (medians of {len(w)})")
PY
hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$work/denoise.json" \
  -n window "$tools denoise $work/noisy.wav" \
  -n cli "$cli denoise $work/noisy.wav -o $work/clean.wav -q" >/dev/null 2>&1
python3 - "$work/denoise.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
w, c = r["window"], r["cli"]
print(f"denoise whole process  window {w['mean']:6.2f} s   brindle-cli {c['mean']:6.2f} s   "
      f"ratio {w['mean']/c['mean']:.3f}")
PY
