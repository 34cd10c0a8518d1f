#!/usr/bin/env bash
# Side-by-side timings of Brindle's pitch and tempo processor against
# soundstretch doing the same work (quick seek on, anti-alias filter off) on the
# same long stereo WAV. Not a test: it prints numbers.
#   bench/pitch_tempo.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-600}
runs=${RUNS:-3}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine soundstretch ffmpeg python3
make_work_dir
src=$work/in.wav
echo "making ${seconds} s of 44.1 kHz stereo 16-bit WAV ..."
ffmpeg -v error -f lavfi -i \
  "aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*1250*t)|0.3*sin(2*PI*660*t):s=44100:c=stereo:d=$seconds" \
  -c:a pcm_s16le "$src"

# brindle-cli's time includes decoding the input to a working WAV, as a
# tool's Save does.
tempo="$cli tempo $src -o $work/ours.wav --speed 1.5 -q"
voice="$cli voice $src -o $work/ours.wav --pitch 3 -q"

run() {  # name brindle-command soundstretch-command
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/$1.json" \
    -n brindle "$2" -n soundstretch "$3" >/dev/null
  python3 - "$work/$1.json" "$1" "$seconds" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
length = float(sys.argv[3])
b, s = r["brindle"], r["soundstretch"]
def show(x):
    return f"{x['mean']:6.3f} ± {x['stddev'] or 0:5.3f} s (min {x['min']:6.3f}, {length / x['mean']:5.0f} x realtime)"
print(f"{sys.argv[2]:<10} brindle {show(b)}   soundstretch {show(s)}   "
      f"ratio {b['mean'] / s['mean']:.3f} (of minima {b['min'] / s['min']:.3f})")
PY
}

echo
echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores shared: compare the minima too)"
echo "case       times, mean ± sd of $runs runs, ${seconds} s of sound                brindle / soundstretch"
run tempo-1.5 "$tempo" "soundstretch $src $work/peer.wav -tempo=50 -quick -naa"
run pitch+3 "$voice" "soundstretch $src $work/peer.wav -pitch=3 -quick -naa"
