#!/usr/bin/env bash
# The real brindle in a real X server (Xvfb, the xcb platform), driven by xdotool
# and judged by screenshots: two presses of Down right after start show the third
# video tool; the appearance button turns the window dark and back; both looks and
# Chinese start and show. Screenshots stay in OUT for a reviewer.
# Usage: window_in_x.sh BRINDLE OUT
set -euo pipefail
brindle=$1
out=$2
mkdir -p "$out"
# In an X server of its own (Xvfb -displayfd), unless already in one.
source "$(dirname "$0")/own_x_server.sh" "$0" "$@"
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$(mktemp -d)
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
pid=
stop() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; pid=; }

# Starts brindle with ARGS and waits until its window shows and has settled.
start() {
  "$brindle" "$@" & pid=$!
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name 'Brindle|媒体' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window for: $*"
  sleep 1
}

shot() { import -window root "$out/$1.png"; }
# The colour of one screen pixel, as r,g,b.
pixel() {
  convert "$out/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '$p' |
    sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}
# The middle of the sidebar's highlighted row: the first run of rows, down the
# column at x=200, in the row fill (a grey just off the window's colour).
selected_row_y() {
  convert "$out/$1.png" -crop "1x500+200+64" -depth 8 txt:- | awk -F'[(),]' '
    NR > 1 && !done { split($0, a, ":"); y = a[1]; sub(/.*,/, "", y)
             r = $(NF-3) + 0; if (r >= 225 && r <= 245) { if (first == "") first = y; last = y }
             else if (first != "") done = 1 }
    END { if (first == "") print -1; else print int((first + last) / 2) + 64 }'
}

# Navigation: two Downs from start show the third video tool, whatever has focus.
start
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
shot nav-start
y0=$(selected_row_y nav-start)
[ "$y0" -gt 0 ] || fail "no highlighted row at start"
xdotool key Down
sleep 0.3
xdotool key Down
sleep 0.6
shot nav-after-two-downs
y2=$(selected_row_y nav-after-two-downs)
[ $((y2 - y0)) -eq 116 ] || fail "two Downs moved the highlight from $y0 to $y2, not two rows (116 px)"

# The appearance button (the last of the four, centred in the toolbar) turns the window dark.
geo=$(xdotool getwindowgeometry --shell "$win")
eval "$geo"
xdotool mousemove $((X + WIDTH / 2 + 74)) $((Y + 25)) click 1
sleep 0.6
shot nav-dark
[ "$(pixel nav-dark $((X + 110)) $((Y + HEIGHT - 20)))" = "31,32,32" ] ||
  fail "dark window background is $(pixel nav-dark $((X + 110)) $((Y + HEIGHT - 20)))"
xdotool key Up
sleep 0.4
xdotool mousemove $((X + WIDTH / 2 + 74)) $((Y + 25)) click 1
sleep 0.6
shot nav-light-again
[ "$(pixel nav-light-again $((X + 110)) $((Y + HEIGHT - 20)))" = "255,255,255" ] ||
  fail "light window background is $(pixel nav-light-again $((X + 110)) $((Y + HEIGHT - 20)))"
stop

# Classic look; then both looks in Chinese.
start --classic
shot classic
[ "$(pixel classic 100 145)" != "255,255,255" ] || fail "classic second bar missing"
stop
LANGUAGE=zh_CN LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 start
shot nav-zh
stop
LANGUAGE=zh_CN LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 start --classic
shot classic-zh
stop
echo "window_in_x: all checks passed; screenshots in $out"
