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
cli=$build/src/cli/brindle-cli
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_tools hyperfine soundstretch ffmpeg g++ pkg-config python3
make_work_dir
src=$work/in.wav
echo "making ${seconds} s of 44.1 kHz stereo 16-bit WAV ..."
ffmpeg -v error -f lavfi -i \
  "aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*1250*t)|0.3*sin(2*PI*660*t):s=44100:c=stereo:d=$seconds" \
  -c:a pcm_s16le "$src"

# brindle-cli when it has the commands (its time includes decoding the input to
# a working WAV, as a tool's Save does); otherwise a small driver over
# BLSoundkit::changer, built here at the project's default optimisation.
if [ -x "$cli" ] && "$cli" --help 2>&1 | grep -qw tempo && "$cli" --help 2>&1 | grep -qw voice; then
  tempo="$cli tempo $src -o $work/ours.wav --speed 1.5 -q"
  voice="$cli voice $src -o $work/ours.wav --pitch 3 -q"
  echo "brindle: $cli tempo / voice"
else
  cat >"$work/changer_driver.cpp" <<'CPP'
#include <cstdlib>

#include "BLSoundkit.h"
// changer_driver IN OUT.wav TEMPO PITCH RATE: exit status 0 when the output was written.
int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const int ok = brindle::BLSoundkit::changer(argv[1], argv[2], std::atof(argv[3]),
                                                std::atof(argv[4]), std::atof(argv[5]), nullptr);
    return ok == 1 ? 0 : 1;
}
CPP
  dsp=$here/src/dsp
  # shellcheck disable=SC2046  # pkg-config prints several words on purpose
  g++ -std=c++20 -O3 -I"$dsp" "$work/changer_driver.cpp" "$dsp/WavFile.cpp" \
    "$dsp/BLAudioChanger.cpp" "$dsp/BLSoundkit.cpp" $(pkg-config --cflags --libs soundtouch) \
    -o "$work/changer_driver"
  tempo="$work/changer_driver $src $work/ours.wav 1.5 0 0"
  voice="$work/changer_driver $src $work/ours.wav 1 3 0"
  echo "brindle: no brindle-cli tempo/voice in $build; timing BLSoundkit::changer through a driver"
fi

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
