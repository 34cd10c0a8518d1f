#!/usr/bin/env bash
# The Video Trimmer's parts in the real brindle, in a real X server (Xvfb, the
# xcb platform), driven by xdotool: a movie from the command line, two parts
# chosen by dragging the slider's handles and kept with the key A, drawn on the
# slider; Ctrl+S, the sound sheet and Qt's save dialog answered with keys; the
# saved file holds both parts joined (ffprobe, the ffmpeg tool reads it without
# a complaint). In the Audio Trimmer A keeps a part right after a sound opens.
# Screenshots of the parts in the light and dark looks and in Chinese stay in
# OUT for a reviewer.
# Usage: trim_parts_in_x.sh BRINDLE OUT
set -euo pipefail
brindle=$1
out=$2
# In an X server of its own (Xvfb -displayfd), unless already in one.
source "$(dirname "$0")/own_x_server.sh" "$0" "$@"
mkdir -p "$out"
rm -f "$out"/parts-*.png
export QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
pid=
kill_app() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; pid=; }
trap 'kill_app; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$out/parts-failure.png" 2>/dev/null || true
  tail -20 "$work/stderr" >&2 || true
  exit 1
}

export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$work/bin"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# No file manager here: the folder a save shows is written down instead.
printf '#!/bin/sh\necho "$1" >>"%s/shown"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

movie=$work/movie.mp4
ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=30:duration=12 \
  -f lavfi -i sine=frequency=440:duration=12 -c:v libx264 -preset veryfast -g 60 \
  -pix_fmt yuv420p -c:a aac -shortest "$movie"

source "$(dirname "$0")/x_waits.sh"
focus() { xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "$1" | head -1)"; }
shot() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"; }
painted() {
  shot "$1"
  [ "$(convert "$1" -format %k info:)" -gt 40 ]
}
pixel() { # FILE X Y -> r,g,b
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '$p' |
    sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}

# Starts brindle with ARGS; returns once its window is up, painted and the movie shows.
start() {
  "$brindle" "$@" 2>>"$work/stderr" &
  pid=$!
  # The title is "Brindle", in Chinese "Brindle" and more.
  until_true 10 visible '^Brindle' || fail "no window for: $*"
  win=$(xdotool search --onlyvisible --name '^Brindle' | sort -n | head -1)
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  until_true 10 painted "$work/start.png" || fail "window never painted"
  until_true 10 find_slider "$work/start.png" || fail "no slider with a movie in it"
}

# The slider in a screenshot: its chute (the longest row of pure red) and the
# centres of its two handles (the leftmost and rightmost pure green by it), in
# window pixels: sets CHUTE_Y, CHUTE_L, CHUTE_R,
# HANDLE_A, HANDLE_B.
find_slider() {
  shot "$1"
  local found
  found=$(convert "$1" -depth 8 txt:- | awk -F'[:,() ]+' '
    NR > 1 { x = $1; y = $2; r = $3; g = $4; b = $5
      if (r == 255 && g == 0 && b == 0) { red[y]++; if (!(y in l) || x < l[y]) l[y] = x; if (x > rr[y]) rr[y] = x }
      if (r == 0 && g == 255 && b == 0) { gx[++n] = x; gy[n] = y } }
    END { best = -1; for (y in red) if (red[y] > best) { best = red[y]; cy = y }
      if (best < 100 || n == 0) exit 1
      lo = -1; hi = -1
      for (i = 1; i <= n; i++) { if (gy[i] < cy - 10 || gy[i] > cy + 10) continue
        if (lo < 0 || gx[i] < lo) lo = gx[i]; if (gx[i] > hi) hi = gx[i] }
      a = 0; na = 0; bb = 0; nb = 0
      for (i = 1; i <= n; i++) { if (gy[i] < cy - 10 || gy[i] > cy + 10) continue
        if (gx[i] <= lo + 12) { a += gx[i]; na++ } if (gx[i] >= hi - 12) { bb += gx[i]; nb++ } }
      if (na == 0 || nb == 0) exit 1
      printf "CHUTE_Y=%d CHUTE_L=%d CHUTE_R=%d HANDLE_A=%d HANDLE_B=%d\n", cy, l[cy], rr[cy], a / na, bb / nb }') ||
    return 1
  eval "$found"
}

# Drags a handle at window x FROM to window x TO along the chute.
drag() {
  xdotool mousemove $((X + $1)) $((Y + CHUTE_Y)) mousedown 1
  xdotool mousemove $((X + ($1 + $2) / 2)) $((Y + CHUTE_Y))
  xdotool mousemove $((X + $2)) $((Y + CHUTE_Y)) mouseup 1
  sleep 0.3
}

start "$movie"
cp "$work/start.png" "$out/parts-loaded.png"
width=$((CHUTE_R - CHUTE_L))
# The first part: the first 40 % of the movie, kept with A.
drag "$HANDLE_B" $((CHUTE_L + width * 40 / 100))
xdotool key a
sleep 0.3
# The second: the last 40 %.
find_slider "$work/one.png" || fail "the slider went"
drag "$HANDLE_B" "$CHUTE_R"
find_slider "$work/one-b.png" || fail "the slider went"
drag "$HANDLE_A" $((CHUTE_L + width * 60 / 100))
xdotool key a
sleep 0.4
shot "$out/parts-two-light.png"
find_slider "$work/two.png" || fail "the slider went"
# Both parts drawn under the chute, nothing between them.
below=$((CHUTE_Y + 7))
for at in 20 80; do
  x=$((CHUTE_L + width * at / 100))
  [ "$(pixel "$out/parts-loaded.png" "$x" "$below")" != "$(pixel "$out/parts-two-light.png" "$x" "$below")" ] ||
    fail "no part drawn at $at % of the slider"
done
x=$((CHUTE_L + width / 2))
[ "$(pixel "$out/parts-loaded.png" "$x" "$below")" = "$(pixel "$out/parts-two-light.png" "$x" "$below")" ] ||
  fail "a part drawn between the two"

# Ctrl+S: the sound sheet, then Qt's save dialog (the type offered first, mov);
# the parts go into one file.
saved=$work/joined.mov
for _ in 1 2; do
  xdotool windowfocus --sync "$win"
  xdotool key ctrl+s
  for _ in $(seq 30); do
    if visible '^Sound Settings|声音'; then
      focus '^Sound Settings|声音'
      xdotool key Return
      until_true 5 gone '^Sound Settings|声音' || fail "the sound sheet stayed"
    fi
    visible '^Save As|另存' && break 2
    sleep 0.05
  done
done
until_true 5 visible '^Save As|另存' || fail "no save dialog"
sleep 0.3
import -window root "$out/parts-save-panel.png"
focus '^Save As|另存'
xdotool key ctrl+a
xdotool type --delay 2 "$saved"
xdotool key Return
until_true 30 test -f "$saved" || fail "$saved never came"
until_true 10 grep -sqx "file://$work" "$work/shown" || fail "the saved file was not shown"
# About 40 % + 40 % of 12 s (the handles land on the slider's pixels): far
# more than the last selection alone, far less than the movie.
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$saved")
awk -v d="$duration" 'BEGIN { exit !(d > 8.6 && d < 10.6) }' || fail "$saved lasts $duration s, not about 9.6 s"
[ -z "$(ffmpeg -v error -nostdin -i "$saved" -f null - 2>&1)" ] || fail "the ffmpeg tool complains about $saved"
ls -A "$work" | grep -q '^\.' && fail "hidden files left beside the saved file: $(ls -A "$work" | grep '^\.')"

# The dark look (the appearance button in the toolbar), with the parts.
xdotool windowfocus --sync "$win"
xdotool mousemove $((X + WIDTH / 2 + 74)) $((Y + 25)) click 1
sleep 0.6
shot "$out/parts-two-dark.png"
kill_app

# The Audio Trimmer, right after a sound opens from the command line (the
# focus on the sidebar): A keeps the whole sound as a part, drawn along the slider.
sound=$work/tone.wav
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=12 "$sound"
start "$sound"
cp "$work/start.png" "$work/sound-before.png"
xdotool key a
sleep 0.4
shot "$out/parts-sound.png"
x=$((CHUTE_L + (CHUTE_R - CHUTE_L) / 2))
[ "$(pixel "$work/sound-before.png" "$x" $((CHUTE_Y + 7)))" != "$(pixel "$out/parts-sound.png" "$x" $((CHUTE_Y + 7)))" ] ||
  fail "A kept no part in the Audio Trimmer"
kill_app

# Chinese: the parts list's texts translated; one part kept with A.
LANGUAGE=zh_CN LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 start "$movie"
drag "$HANDLE_B" $((CHUTE_L + width * 50 / 100))
xdotool key a
sleep 0.4
shot "$out/parts-zh.png"
kill_app
echo "trim_parts_in_x: all checks passed; screenshots in $out"
