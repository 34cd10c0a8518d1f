#!/usr/bin/env bash
# brindle-cli gif against the ffmpeg tool's two-pass GIF (palettegen, then
# paletteuse with its default dithering) on the same frames: 10 s of a 1080p
# movie at scale 0.5 and 6 frames a second. Prints, per source, the file
# size, the quality of the decoded GIF frames against the source frames at
# the same size (PSNR over RGB, SSIM over Y'CbCr 4:4:4) and the time.
# Not a test: it prints numbers.
#   bench/gif.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools hyperfine ffmpeg python3

make_work_dir
size=960:540
# The same scaler for both sides and for the reference, so that the table
# compares palettes and dithering alone.
sws=lanczos+accurate_rnd+full_chroma_int
ffgif() {  # in out
  echo "ffmpeg -v error -y -i $1 -t 10 -filter_complex \"select='not(mod(n\,5))',scale=$size:flags=$sws,split[a][b];[a]palettegen[p];[b][p]paletteuse\" -loop 0 $2"
}

quality() {  # gif source -> "psnr ssim"
  local ref="[1:v]select='not(mod(n\,5))',scale=$size:flags=$sws,format=rgb24,settb=1/6,setpts=N"
  local psnr ssim
  psnr=$(ffmpeg -v info -nostats -i "$1" -t 10 -i "$2" -lavfi \
    "[0:v]format=rgb24,settb=1/6,setpts=N[a];$ref[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1)
  ssim=$(ffmpeg -v info -nostats -i "$1" -t 10 -i "$2" -lavfi \
    "[0:v]format=rgb24,format=yuv444p,settb=1/6,setpts=N[a];$ref,format=yuv444p[b];[a][b]ssim" -f null - 2>&1 |
    sed -n 's/.*SSIM.* All:\([0-9.]*\).*/\1/p' | tail -1)
  echo "$psnr $ssim"
}

if command -v gifski >/dev/null; then
  echo "gifski is installed but not compared here (frames would need exporting first)"
else
  echo "gifski: not in Debian 12, so not compared"
fi

sources=(
  "testsrc2=size=1920x1080:rate=30:duration=10"
  "mandelbrot=size=1920x1080:rate=30:end_scale=0.05:inner=period"
)
names=(testsrc2 mandelbrot)
printf '\n%-11s %-8s %10s %9s %8s %8s\n' source writer "size (kB)" "PSNR dB" SSIM "time s"
for n in "${!sources[@]}"; do
  src=$work/${names[$n]}.mp4
  ffmpeg -v error -f lavfi -i "${sources[$n]}" -t 10 -c:v libx264 -preset veryfast -crf 18 \
    -pix_fmt yuv420p "$src"
  hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$work/t.json" \
    -n brindle "$cli gif $src -o $work/ours.gif --scale 0.5 --delay 0.17 -q" \
    -n ffmpeg "$(ffgif "$src" "$work/ff.gif")" >/dev/null
  read -r p1 s1 < <(quality "$work/ours.gif" "$src")
  read -r p2 s2 < <(quality "$work/ff.gif" "$src")
  python3 - "$work/t.json" "${names[$n]}" "$(stat -c %s "$work/ours.gif")" "$p1" "$s1" \
    "$(stat -c %s "$work/ff.gif")" "$p2" "$s2" <<'PY'
import json, sys
t = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
name, b_size, b_psnr, b_ssim, f_size, f_psnr, f_ssim = sys.argv[2:]
rows = [("brindle", int(b_size), b_psnr, b_ssim, t["brindle"]),
        ("ffmpeg", int(f_size), f_psnr, f_ssim, t["ffmpeg"])]
for w, s, p, q, sec in rows:
    print(f"{name:<11} {w:<8} {s/1024:10.0f} {float(p):9.2f} {float(q):8.4f} {sec:8.2f}")
print(f"{'':<11} {'ratio':<8} {int(b_size)/int(f_size):10.3f} {float(b_psnr)-float(f_psnr):+9.2f} "
      f"{float(b_ssim)-float(f_ssim):+8.4f} {t['brindle']/t['ffmpeg']:8.3f}")
PY
done
echo
echo "ratio: size and time brindle / ffmpeg (below 1 is better); PSNR and SSIM brindle - ffmpeg"
