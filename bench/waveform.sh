#!/usr/bin/env bash
# Waveform data: decoding a whole 10-minute stereo m4a to float channels
# against the ffmpeg tool decoding the same file to null, with the peak memory
# of each; then the streaming outline of a 60-minute 48 kHz stereo file and its
# peak memory. Not a test: it prints numbers.
#   bench/waveform.sh [BUILD_DIR] [MINUTES_LONG]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
long_minutes=${2:-60}
runs=${RUNS:-5}
bench=$build/bench/bench_waveform
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_tools hyperfine ffmpeg python3 /usr/bin/time
[ -x "$bench" ] || { echo "$bench is missing: build the bench_waveform target"; exit 1; }
make_work_dir

peak_mb() {  # command... -> peak resident memory in MB
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null
  awk -F: '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$work/time.txt"
}

m4a=$work/ten.m4a
echo "making 10 minutes of 44.1 kHz stereo AAC ..."
ffmpeg -v error -f lavfi -i \
  "aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*1250*t)|0.3*sin(2*PI*660*t):s=44100:d=600" \
  -c:a aac -b:a 160k "$m4a"

hyperfine --warmup 1 --runs "$runs" --export-json "$work/load.json" \
  -n brindle "$bench load $m4a" -n ffmpeg "ffmpeg -v error -i $m4a -f null -" >/dev/null
python3 - "$work/load.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
b, f = r["brindle"], r["ffmpeg"]
print(f"loadChannels, 10 min m4a: brindle {b:.3f} s   ffmpeg -f null {f:.3f} s   ratio {b / f:.3f}")
PY
echo "peak memory: brindle $(peak_mb "$bench" load "$m4a") MB (the decoded samples are" \
  "$(python3 -c 'print(round(600*44100*2*4/1048576, 1))') MB)   ffmpeg $(peak_mb ffmpeg -v error -i "$m4a" -f null -) MB"

long=$work/long.m4a
echo
echo "making ${long_minutes} minutes of 48 kHz stereo AAC ..."
ffmpeg -v error -f lavfi -i \
  "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)*sin(2*PI*0.1*t):s=48000:d=$((long_minutes * 60))" \
  -c:a aac -b:a 96k "$long"
start=$(date +%s.%N)
mb=$(peak_mb "$bench" stream "$long")
end=$(date +%s.%N)
python3 -c "import sys; print(f'streaming outline, {sys.argv[1]} min 48 kHz stereo m4a: {float(sys.argv[3]) - float(sys.argv[2]):.2f} s, peak memory {sys.argv[4]} MB (limit 100 MB)')" \
  "$long_minutes" "$start" "$end" "$mb"
