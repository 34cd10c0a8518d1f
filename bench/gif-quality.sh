#!/usr/bin/env bash
# GIF quality side by side, from one run: brindle-cli gif, gifski 1.7 (its default quality) and
# ffmpeg's palettegen + paletteuse, on clips made here from photographs (Debian's
# mate-backgrounds) with a slow pan and zoom, plus a grey film-like clip (grain, flicker).
# gifski and ffmpeg are given the very frames brindle samples (6 a second over the whole seconds
# of the range: the source frame at each time, as PNG); every GIF frame is scored by PSNR against
# the source frame it shows (the one at its time or a neighbour, whichever is nearer). The source
# frames are converted to RGB the way brindle's decoder does (lanczos, accurate rounding, full
# chroma interpolation): with swscale's plain default the reference itself differs from brindle's
# decoded frames by about 43 dB, a ceiling no encoder of brindle's frames could pass; the line
# under each clip says how far the two conversions lie apart. Times are
# hyperfine's mean of a few runs: brindle from the movie (decoding included), the others from
# the PNG frames.
# gifski is not a Debian package: its npm package brings the Linux binary, installed here into
# ~/.cache/brindle-bench (or set GIFSKI to one). Not a test: it prints numbers.
#   bench/gif-quality.sh [BUILD_DIR] [CLIP...]     clips: meadow ladybird film (all by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
clips=("${@:-meadow ladybird film}")
read -r -a clips <<<"${clips[*]}"
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools ffmpeg ffprobe hyperfine /usr/bin/python3
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "python3-numpy is missing (scripts/install-deps.sh)"; exit 1; }
photos=/usr/share/backgrounds/mate/nature
[ -d "$photos" ] || { echo "mate-backgrounds is missing (scripts/install-deps.sh)"; exit 1; }

gifski=${GIFSKI:-}
if [ -z "$gifski" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/brindle-bench/gifski
  gifski=$cache/node_modules/gifski/bin/debian/gifski
  if [ ! -x "$gifski" ]; then
    need_tools npm
    mkdir -p "$cache"
    (cd "$cache" && npm install --silent --no-audit --no-fund gifski@1.7 >/dev/null)
  fi
fi
[ -x "$gifski" ] || { echo "no gifski binary at $gifski"; exit 1; }

make_work_dir
W=$work

# 10 s of 640x360 at 25 fps; x264 at a high quality, so the source is the photograph moving.
make_clip() {  # name out
  local pan="zoompan=z='1.12+0.0012*on':x='(iw-iw/zoom)*on/250':y='(ih-ih/zoom)*(0.3+0.4*on/250)':d=1:s=640x360:fps=25"
  case $1 in
    meadow) ffmpeg -v error -y -loop 1 -framerate 25 -i "$photos/GreenMeadow.jpg" \
              -vf "scale=1280:-2,$pan" -frames:v 250 -c:v libx264 -crf 14 -pix_fmt yuv420p "$2" ;;
    ladybird) ffmpeg -v error -y -loop 1 -framerate 25 -i "$photos/LadyBird.jpg" \
              -vf "scale=1280:-2,$pan" -frames:v 250 -c:v libx264 -crf 14 -pix_fmt yuv420p "$2" ;;
    # Black and white film: grey, moving grain, a flicker of the exposure, a vignette.
    film) ffmpeg -v error -y -loop 1 -framerate 25 -i "$photos/Storm.jpg" \
              -vf "scale=1280:-2,$pan,format=gray,eq=brightness='0.03*sin(2*PI*t*2.3)',noise=alls=14:allf=t,vignette,format=gray" \
              -frames:v 250 -c:v libx264 -crf 14 -pix_fmt yuv420p "$2" ;;
    *) echo "unknown clip $1"; exit 1 ;;
  esac
}

A=0; B=10; L=10; N=$((6 * L))
echo "| clip | GIF maker | frames | bytes | seconds | mean PSNR dB | min PSNR dB |"
echo "|---|---|---|---|---|---|---|"
for clip in "${clips[@]}"; do
  IN=$W/$clip.mp4
  make_clip "$clip" "$IN"
  D=$W/$clip; mkdir -p "$D/ref" "$D/alt"
  hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$D/tb.json" \
    "$cli gif $IN -o $D/b.gif --from $A --to $B --delay 0.1667 --loop forever -q" >/dev/null
  sws=lanczos+accurate_rnd+full_chroma_int
  # The grey clip has at most 256 colours a frame: at --quality 100 it is kept exactly.
  makers=bgf
  if [ "$clip" = film ]; then
    makers=bxgf
    hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$D/tx.json" \
      "$cli gif $IN -o $D/x.gif --from $A --to $B --delay 0.1667 --loop forever --quality 100 -q" >/dev/null
  fi
  read -r w h < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$D/b.gif" | tr x ' ')
  fps=$(ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate -of csv=p=0 "$IN")
  for i in $(seq 0 $((N - 1))); do
    t=$(/usr/bin/python3 -c "print($A + $i*$L/$N)")
    ffmpeg -v error -ss "$t" -i "$IN" -frames:v 1 -vf "scale=$w:$h:flags=$sws" "$D/ref/$(printf %04d "$i").png"
    for d in -1 1; do
      u=$(/usr/bin/python3 -c "from fractions import Fraction as F; print(max(0.0, $t + $d*float(1/F('$fps'))))")
      ffmpeg -v error -ss "$u" -i "$IN" -frames:v 1 -vf "scale=$w:$h:flags=$sws" -pix_fmt rgb24 -f rawvideo - >>"$D/alt/$(printf %04d "$i").rgb"
    done
  done
  hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$D/tg.json" \
    "$gifski -q --fps 6 -o $D/g.gif $D/ref/*.png" >/dev/null
  hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$D/tf.json" \
    "ffmpeg -v error -y -framerate 6 -i $D/ref/%04d.png -filter_complex 'split[a][b];[a]palettegen[p];[b][p]paletteuse' $D/f.gif" >/dev/null
  ffmpeg -v error -framerate 6 -i "$D/ref/%04d.png" -pix_fmt rgb24 -f rawvideo "$D/ref.rgb"
  ffmpeg -v error -ss 5 -i "$IN" -frames:v 1 -vf "scale=$w:$h:flags=lanczos" -pix_fmt rgb24 -f rawvideo "$D/plain.rgb"
  ffmpeg -v error -ss 5 -i "$IN" -frames:v 1 -vf "scale=$w:$h:flags=$sws" -pix_fmt rgb24 -f rawvideo "$D/full.rgb"
  for g in $(echo "$makers" | sed 's/./& /g'); do
    ffmpeg -v error -i "$D/$g.gif" -vsync passthrough -pix_fmt rgb24 -f rawvideo "$D/$g.rgb"
  done
  /usr/bin/python3 - "$D" "$w" "$h" "$N" "$clip" "$makers" <<'PY'
import json, os, sys
import numpy as np
D, w, h, N, clip, makers = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]
fr = w * h * 3
ref = np.fromfile(f"{D}/ref.rgb", np.uint8).reshape(-1, fr).astype(np.float64)
alts = [np.fromfile(f"{D}/alt/{i:04d}.rgb", np.uint8).reshape(-1, fr).astype(np.float64)
        for i in range(len(ref))]
names = {"b": "brindle (default, quality 90)", "x": "brindle --quality 100",
         "g": "gifski 1.7 (Q90)", "f": "ffmpeg palettegen+paletteuse"}
for k in makers:
    g = np.fromfile(f"{D}/{k}.rgb", np.uint8).reshape(-1, fr).astype(np.float64)
    n = min(len(g), len(ref))
    # an exact frame scores 10 log10(255^2 / 1e-9) = 138 dB
    ps = [max(10 * np.log10(255 ** 2 / max(np.mean((g[i] - c) ** 2), 1e-9)) for c in [ref[i], *alts[i]])
          for i in range(n)]
    t = json.load(open(f"{D}/t{k}.json"))["results"][0]["mean"]
    print(f"| {clip} {w}x{h} | {names[k]} | {len(g)} | {os.path.getsize(f'{D}/{k}.gif')} | {t:.2f} | "
          f"{np.mean(ps):.2f} | {np.min(ps):.2f} |")
a = np.fromfile(f"{D}/plain.rgb", np.uint8).astype(np.float64)
b = np.fromfile(f"{D}/full.rgb", np.uint8).astype(np.float64)
print(f"| {clip} | (swscale's default conversion against this reference, frame at 5 s) | | | | "
      f"{10 * np.log10(255 ** 2 / max(np.mean((a - b) ** 2), 1e-9)):.2f} | |")
PY
done
echo
echo "PSNR 138 stands for frames equal to their source. Load before the runs: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores shared)"
