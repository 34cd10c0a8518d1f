#!/usr/bin/env bash
# brindle-cli's start on a small file: `info` of a 1 s WAV against the ffprobe
# tool reading the same file (goal: within 1.5x of it), and `--version`, which
# loads the same libraries and does nothing else. Also how many shared
# libraries each loads. Not a test: it prints numbers.
#   bench/cli-startup.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${RUNS:-30}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine ffmpeg ffprobe python3
make_work_dir
ffmpeg -v error -nostdin -f lavfi -i sine=duration=1 "$work/one.wav"

# Libraries the loader mapped for one run (LD_DEBUG's record of each it loaded).
libraries() {
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" >/dev/null 2>&1
  cat "$work"/ld.* | grep -c 'generating link map'
  rm -f "$work"/ld.*
}
echo "libraries loaded: brindle-cli info $(libraries "$cli" info "$work/one.wav")," \
  "ffprobe $(libraries ffprobe -v error "$work/one.wav")," \
  "brindle-cli --version $(libraries "$cli" --version)"

echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores shared: compare the minima too)"
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/startup.json" \
  -n "brindle-cli info" "$cli info $work/one.wav" \
  -n "ffprobe" "ffprobe -v error $work/one.wav" \
  -n "brindle-cli --version" "$cli --version" >/dev/null
python3 - "$work/startup.json" "$runs" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
def show(x):
    return f"{x['mean'] * 1000:6.1f} ± {(x['stddev'] or 0) * 1000:4.1f} ms (min {x['min'] * 1000:6.1f})"
print(f"mean ± sd of {sys.argv[2]} runs")
for name in ("brindle-cli info", "ffprobe", "brindle-cli --version"):
    print(f"{name:<22} {show(r[name])}")
info, probe = r["brindle-cli info"], r["ffprobe"]
print(f"info / ffprobe: ratio {info['mean'] / probe['mean']:.2f} "
      f"(of minima {info['min'] / probe['min']:.2f}; goal at most 1.5)")
PY
