#!/usr/bin/env bash
# Side-by-side timings of Brindle's noise reduction against sox (noise profile +
# noisered) and ffmpeg's afftdn filter on the same long stereo file, plus our
# FFT against FFTW. Not a test: it prints numbers.
#   bench/denoise.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-600}
runs=${RUNS:-3}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine sox ffmpeg g++ python3
make_work_dir
src=$work/in.wav
echo "making ${seconds} s of 44.1 kHz stereo sine + noise ..."
ffmpeg -v error -f lavfi -i \
  "aevalsrc=0.3*sin(2*PI*440*t)+0.05*(2*random(0)-1)|0.3*sin(2*PI*660*t)+0.05*(2*random(1)-1):s=44100:c=stereo:d=$seconds" \
  -c:a pcm_s16le "$src"

# The same optimisation level as the project's default build (RelWithDebInfo).
cxx=(g++ -std=c++20 -O3 -I"$here/src/engine/dsp")
echo
"${cxx[@]}" "$here/bench/fft_bench.cpp" "$here/src/engine/dsp/RealFft.cpp" -lfftw3f -o "$work/fft_bench"
"$work/fft_bench" 1764

ours="$cli denoise $src -o $work/ours.wav -q"

echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores shared)"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/denoise.json" \
  -n brindle "$ours" \
  -n sox "sox $src -n noiseprof $work/profile && sox $src -b 32 -e floating-point $work/sox.wav noisered $work/profile 0.21" \
  -n afftdn "ffmpeg -v error -y -i $src -af afftdn -c:a pcm_f32le $work/afftdn.wav" >/dev/null

python3 - "$work/denoise.json" "$seconds" "$runs" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
length = float(sys.argv[2])
print(f"\nnoise reduction of {length:.0f} s of 44.1 kHz stereo (mean ± sd of {sys.argv[3]} runs)")
for name in ("brindle", "sox", "afftdn"):
    x = r[name]
    ratio = "" if name == "brindle" else f"   brindle / {name} {r['brindle']['mean'] / x['mean']:.3f}"
    print(f"  {name:<8} {x['mean']:7.2f} ± {x['stddev'] or 0:5.2f} s (min {x['min']:6.2f})"
          f"   {length / x['mean']:7.1f} x realtime{ratio}")
PY
