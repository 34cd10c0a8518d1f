#!/usr/bin/env bash
# Playback through the player at 1x (null sound output, off-screen pictures)
# against the ffmpeg tool decoding the same file to null, on a 1080p30 H.264
# movie with AAC sound and a keyframe every 2 s; then the time from a seek to
# an arbitrary frame until that frame is shown. Twice: on a quiet machine, and
# loaded with an export running beside the player. Pictures are converted at
# the size a view draws them (VIEW=WxH, 960x540 by default; VIEW=0x0 for the
# picture's own size). Not a test: it prints numbers.
#   bench/playback.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-30}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_tools ffmpeg python3 cmake ninja
[ -f "$build/build.ninja" ] || { echo "configure $build first (scripts/build.sh $build)"; exit 1; }
ninja -C "$build" bench_playback brindle-cli >/dev/null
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

# Loaded mode: an export (brindle-cli trim --scale 0.5 of the same movie) runs
# beside the player the whole time, as when a tool saves while another previews;
# 10 steps nicer, as the window runs its saves (LOAD_NICE=0: at the player's own).
cli=$build/src/cli/brindle-cli
load_pid=
start_load() {
  ( while :; do nice -n "${LOAD_NICE:-10}" "$cli" trim "$src" -o "$work/load.mp4" --scale 0.5 -q || exit; done ) &
  load_pid=$!
}
stop_load() {
  [ -n "$load_pid" ] || return 0
  pkill -P "$load_pid" 2>/dev/null || true
  kill "$load_pid" 2>/dev/null || true
  wait "$load_pid" 2>/dev/null || true
  load_pid=
}
trap 'stop_load; rm -rf "$work"' EXIT

view=${VIEW:-960x540}
results=()
for mode in quiet loaded; do
  echo
  echo "== $mode: playing $seconds s at 1x drawn at $view, then seeking =="
  [ "$mode" = loaded ] && start_load
  "$bench" "$src" --seconds "$seconds" --view "$view" | tee "$work/bench-$mode"
  theirs=$(cpu ffmpeg -v error -t "$seconds" -i "$src" -f null -)
  stop_load
  results+=("$mode $(tail -1 "$work/bench-$mode") ffmpeg_cpu_s $theirs")
done

echo
python3 - "$seconds" "${results[@]}" <<'PY'
import sys
seconds = float(sys.argv[1])
print(f"{'mode':<8}{'dropped':>10}{'seek median':>14}{'play CPU':>11}{'ffmpeg -f null':>16}{'ratio':>8}")
for line in sys.argv[2:]:
    f = line.split()
    mode, v = f[0], dict(zip(f[1::2], f[2::2]))
    shown, dropped = int(v["shown"]), int(v["dropped"])
    ours, theirs = float(v["play_cpu_s"]), float(v["ffmpeg_cpu_s"])
    print(f"{mode:<8}{100 * dropped / max(1, shown + dropped):>9.2f}%{float(v['seek_ms_median']):>11.1f} ms"
          f"{ours:>9.2f} s{theirs:>14.2f} s{ours / theirs:>8.2f}")
print("goals (loaded): dropped <= 1 %, seek median < 100 ms, CPU ratio <= 1.3")
PY
