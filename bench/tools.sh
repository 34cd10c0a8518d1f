#!/usr/bin/env bash
# The real tool windows (offscreen, dialogs answered at once) against
# brindle-cli doing the same job, in one hyperfine run each:
#   Video Trimmer: 30 s of 1080p30 H.264 + AAC at scale 0.5  (goal: within 1.05x)
#   Audio Governor: a 10-min stereo WAV at x2                 (goal: within 1.05x)
# and the Speed Changer's median preview rebuild. Not a test: it prints numbers.
#   bench/tools.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_tools ffmpeg hyperfine
cmake --build "$build" --target bench_tools brindle-cli >/dev/null ||
  { echo "cannot build bench_tools" >&2; exit 1; }
tools=$build/bench/bench_tools
cli=$build/src/cli/brindle-cli
make_work_dir
export QT_QPA_PLATFORM=offscreen
echo "making 30 s of 1080p30 H.264 + AAC and 10 min of 44.1 kHz stereo WAV ..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=30" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 "$work/movie.mp4"
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=600" -ac 2 "$work/long.wav"

report() {  # JSON NAME
  python3 - "$1" "$2" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
w, c = r["window"], r["cli"]
print(f"{sys.argv[2]:<16} window {w['mean']:6.2f} ±{(w['stddev'] or 0):4.2f} s   "
      f"brindle-cli {c['mean']:6.2f} ±{(c['stddev'] or 0):4.2f} s   ratio {w['mean']/c['mean']:.3f}"
      f" (min {w['min']/c['min']:.3f})")
PY
}
hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$work/trim.json" \
  -n window "$tools trim $work/movie.mp4 $work/a.mp4 0.5" \
  -n cli "$cli trim $work/movie.mp4 -o $work/b.mp4 --scale 0.5 -q" >/dev/null 2>&1
report "$work/trim.json" "trim 0.5"
hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$work/tempo.json" \
  -n window "$tools tempo $work/long.wav $work/a.wav 2" \
  -n cli "$cli tempo $work/long.wav -o $work/b.wav --speed 2 -q" >/dev/null 2>&1
report "$work/tempo.json" "tempo x2"
# The jobs alone, Save pressed to the end (the window's whole run above also
# starts Qt and draws the waveform of the file it loads, beside the job).
for name in "tempo x2" "trim 0.5"; do
  w=() c=()
  for _ in $(seq "${RUNS:-3}"); do
    if [ "$name" = "tempo x2" ]; then
      w+=("$("$tools" tempo "$work/long.wav" "$work/a.wav" 2 2>/dev/null | sed -n 's/^job \(.*\) ms$/\1/p')")
      c+=("$("$cli" tempo "$work/long.wav" -o "$work/b.wav" --speed 2 -q --verbose | sed -n 's/^time interval: \(.*\) ms$/\1/p')")
    else
      w+=("$("$tools" trim "$work/movie.mp4" "$work/a.mp4" 0.5 2>/dev/null | sed -n 's/^job \(.*\) ms$/\1/p')")
      c+=("$("$cli" trim "$work/movie.mp4" -o "$work/b.mp4" --scale 0.5 -q --verbose | sed -n 's/^time interval: \(.*\) ms$/\1/p')")
    fi
  done
  python3 - "$name" "${w[*]}" "${c[*]}" <<'PY'
import statistics, sys
w = [float(x) for x in sys.argv[2].split()]
c = [float(x) for x in sys.argv[3].split()]
print(f"{sys.argv[1] + ' job':<16} window {statistics.median(w)/1000:6.2f} s   "
      f"brindle-cli {statistics.median(c)/1000:6.2f} s   ratio {statistics.median(w)/statistics.median(c):.3f} (medians)")
PY
done
"$tools" speed-rebuild "$work/movie.mp4" 41 2>/dev/null
