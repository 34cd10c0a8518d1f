#!/usr/bin/env bash
# The real brindle as a user meets it, in a real X server (Xvfb, the xcb platform):
# started with a file on the command line, the file shows in the tool for its kind;
# Ctrl+S, the real sound sheet and Qt's save dialog answered with keys; the saved
# file judged by ffprobe; the sidebar walked through every tool and the help page
# with the keyboard (module switches with the mouse, as they have no key); both looks
# and, in the navigation look, both appearances. Nothing is written beside the
# user's files but what they saved, and nothing outside the XDG folders. A
# screenshot of every tool view stays in OUT for a reviewer.
# Usage: user_session_in_x.sh BRINDLE OUT
set -euo pipefail
brindle=$1
out=$2
# In an X server of its own (Xvfb -displayfd), unless already in one.
source "$(dirname "$0")/own_x_server.sh" "$0" "$@"
mkdir -p "$out"
rm -f "$out"/session-*.png
export QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
pid=
kill_app() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; pid=; }
trap 'kill_app; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$out/session-failure.png" 2>/dev/null || true
  echo "--- brindle said:" >&2
  tail -20 "$work/stderr" >&2
  exit 1
}

# A home of its own; the XDG folders are its defaults.
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$work/bin"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# No file manager here: the folder a save shows is written down instead.
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
echo "\$1" >>"$work/shown"
EOF
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

# The user's files: a movie and a sound, 2 s each.
media=$work/media
mkdir -p "$media"
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
  "$media/movie.mp4"
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=2 "$media/tone.wav"
expected_files="movie.mp4 tone.wav"

source "$(dirname "$0")/x_waits.sh"

# Ctrl+Q, as a user quits: the program ends by itself, and well.
stop() {
  [ -n "$pid" ] || return 0
  for _ in 1 2; do
    # Again only when the first press came before the window was active.
    xdotool windowfocus --sync "$win"
    key ctrl+q
    until_true 3 eval '! kill -0 "$pid" 2>/dev/null' && break
    gone '^Brindle$' && until_true 10 eval '! kill -0 "$pid" 2>/dev/null' && break
  done
  ! kill -0 "$pid" 2>/dev/null || fail "Ctrl+Q did not end brindle"
  local rc=0
  wait "$pid" || rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "brindle ended with status $rc after Ctrl+Q"
}

# Starts brindle with ARGS; returns when its window is up and painted.
start() {
  stop
  "$brindle" "$@" 2>>"$work/stderr" &
  pid=$!
  until_true 10 visible '^Brindle$' || fail "no window for: $*"
  # The main window is the first made; a list popup shares its name.
  win=$(xdotool search --onlyvisible --name '^Brindle$' | sort -n | head -1)
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # Every place below counts from under the menu bar.
  menu_dy=$(menu_height)
  Y=$((Y + menu_dy))
  HEIGHT=$((HEIGHT - menu_dy))
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  shot_raw "$work/start.png"
  # Painted: more than a blank window's few colours.
  until_true 5 painted "$work/start.png" || fail "window for '$*' never painted"
}
# The menu bar's height: down to the one-colour line under it, in the window's top rows.
menu_height() {
  local y row
  import -window root -crop "${WIDTH}x48+${X}+${Y}" +repage "$work/top.png"
  for y in $(seq 8 47); do
    row=$(convert "$work/top.png" -crop "${WIDTH}x1+0+$y" +repage -format '%k %[fx:mean]' info:)
    if awk -v r="$row" 'BEGIN { split(r, f, " "); exit !(f[1] == 1 && f[2] < 0.95) }'; then
      echo $((y + 1))
      return
    fi
  done
  fail "no menu bar at the window's top"
}
shot_raw() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"; }
painted() {
  shot_raw "$1"
  [ "$(convert "$1" -format %k info:)" -gt 40 ]
}
colours_in() { # FILE WxH+X+Y
  convert "$1" -crop "$2" +repage -format %k info:
}
pixel() { # FILE X Y -> r,g,b
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '$p' |
    sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}

# A screenshot NAME once the window looks different from the last one taken
# (a key or click has shown something new); fails after 3 s.
last=
changed_from_last() {
  shot_raw "$work/now.png"
  [ -z "$last" ] || ! same "$work/now.png" "$last"
}
shot() {
  until_true 3 changed_from_last || fail "$1: the window did not change"
  # One more frame, so a view caught mid-paint is not what is kept.
  sleep 0.15
  shot_raw "$out/session-$1.png"
  [ "$(colours_in "$out/session-$1.png" "$((WIDTH - 230))x$((HEIGHT - 80))+225+70")" -gt 4 ] ||
    fail "$1: the tool view is empty"
  last=$out/session-$1.png
}

# Ctrl+S in the tool shown, the sound sheet answered when it comes (SHEET says
# whether it must), the path typed into Qt's save dialog; returns when the file
# is in place and its folder has been shown.
save_as() { # FILE SHEET(yes|no)
  local file=$1 sheet=$2 seen=no
  for _ in 1 2; do
    # No window manager here: focus comes back from a dialog only when given,
    # and the first key may reach the window before Qt has seen it active.
    xdotool windowfocus --sync "$win"
    key ctrl+s
    for _ in $(seq 30); do
      if visible '^Sound Settings'; then
        seen=yes
        focus '^Sound Settings'
        xdotool key Return
        until_true 5 gone '^Sound Settings' || fail "the sound sheet stayed"
      fi
      visible '^Save As' && break 2
      sleep 0.05
    done
  done
  until_true 5 visible '^Save As' || fail "no save dialog for $file"
  [ "$seen" = "$sheet" ] || fail "sound sheet for $file: $seen, expected $sheet"
  focus '^Save As'
  xdotool key ctrl+a
  xdotool type --delay 2 "$file"
  xdotool key Return
  until_true 20 test -f "$file" || fail "$file never came"
  until_true 5 grep -sqx "file://$(dirname "$file")" "$work/shown" ||
    fail "the folder of $file was not shown"
  : >"$work/shown"
  xdotool windowfocus --sync "$win"
  expected_files="$expected_files $(basename "$file")"
}
# The save dialog's completion list can come back after the dialog has gone,
# when the new file turns up in its folder, and would then take the keys meant
# for the window: it is closed before every key and click, and counted.
popups=0
# (xdotool's search does not see it: it is an override-redirect window.)
others() {
  local w found=1
  for w in $(xwininfo -root -children 2>/dev/null | awk '/ "Brindle": \("brindle"/ { print $1 }'); do
    [ $((w)) -ne "$win" ] || continue
    xwininfo -id "$w" 2>/dev/null | grep -q IsViewable || continue
    echo "$w"
    found=0
  done
  return $found
}
close_popups() {
  others >/dev/null || return 0
  popups=$((popups + 1))
  xdotool windowfocus --sync "$(others | head -1)" 2>/dev/null || true
  xdotool key Escape
  until_true 2 eval '! others >/dev/null' || fail "a left-over completion list does not close"
}
key() {
  close_popups
  xdotool key "$@"
}
click_at() { # X Y, in the window
  close_popups
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}
focus() { xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "$1" | head -1)"; }

# The import panel of the tool shown (Qt's open dialog), opened by the button at
# X,Y (the Import button of the drop area when not given), answered with FILE.
import_file() { # FILE [X Y]

  for _ in 1 2; do
    # As with keys: a click right after a dialog may come before Qt is ready.
    xdotool windowfocus --sync "$win"
    click_at "${2:-520}" "${3:-370}"
    until_true 2 visible '^Open' && break
  done
  visible '^Open' || fail "no open dialog for $1"
  focus '^Open'
  xdotool key ctrl+a
  xdotool type --delay 2 "$1"
  xdotool key Return
  until_true 5 gone '^Open' || fail "the open dialog stayed for $1"
}

# ffprobe's word on FILE: stream types, in order, and the duration near SECONDS
# (for a GIF, whose length is the frames it picked: more than SECONDS).
judge() { # FILE STREAMS SECONDS
  local types duration
  types=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$1" | paste -sd, -)
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")
  [ "$types" = "$2" ] || fail "$1 has streams '$types', not '$2'"
  if [[ $1 == *.gif ]]; then
    [ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$1")" = gif ] ||
      fail "$1 is not a GIF"
    awk -v d="$duration" -v want="$3" 'BEGIN { exit !(d > want) }' || fail "$1 lasts $duration s"
  else
    awk -v d="$duration" -v want="$3" 'BEGIN { exit !(d > want - 0.1 && d < want + 0.1) }' ||
      fail "$1 lasts $duration s, not $3 s"
  fi
}

# Whether two screenshots (or the part of them in an -extract geometry) are the
# same: 0 yes, 1 no; a compare that cannot read them fails the run.
same() { # A B [WxH+X+Y]
  local rc=0
  compare -metric AE ${3:+-extract "$3"} "$1" "$2" null: 2>/dev/null || rc=$?
  [ "$rc" -le 1 ] || fail "cannot compare $1 and $2"
  return "$rc"
}
# Whether the sidebars of two screenshots differ (the highlight moved).
sidebar_differs() { ! same "$1" "$2" "180x$((HEIGHT - 70))+0+70"; }

# Down through a module's six tools from its first, Up one back; NAME-n shots.
walk_six() { # NAME
  local i before
  for i in 1 2 3 4 5; do
    before=$last
    key Down
    shot "$1-$i"
    sidebar_differs "$before" "$last" || fail "$1-$i: the sidebar's highlight did not move"
  done
  key Down # the last stays
  sleep 0.2
  shot_raw "$work/after-end.png"
  same "$work/after-end.png" "$last" || fail "$1: Down on the last tool changed the view"
  key Up
  shot "$1-back-to-4"
  same "$last" "$out/session-$1-4.png" || fail "$1: Up did not show the fifth tool again"
}

# What a crash left: a work folder of a process that no longer runs, and the
# data folder older versions used. Both go when brindle starts.
sh -c ':' &
dead=$!
wait "$dead"
data=$HOME/.local/share/brindle
mkdir -p "$data/work-$dead" "$data/brindle"
echo left >"$data/work-$dead/noise.wav"
echo left >"$data/brindle/noise.wav"

# Navigation look, light: the movie opens in the Video Trimmer; its save; the walk.
start "$media/movie.mp4"
[ ! -e "$data/work-$dead" ] || fail "the work folder a crash left is still there"
[ ! -e "$data/brindle" ] || fail "the old data folder ($data/brindle) is still there"
click_toolbar() { click_at $((WIDTH / 2 + $1)) 30; }
[ "$(colours_in "$work/start.png" "560x400+235+80")" -gt 200 ] ||
  fail "the movie's picture is not in the first tool"
last=
shot nav-light-video-0
save_as "$media/trimmed-movie.mov" yes
judge "$media/trimmed-movie.mov" video,audio 2
walk_six nav-light-video
click_toolbar -42 # Audio
shot nav-light-audio-0
walk_six nav-light-audio
click_toolbar 7 # Help
shot nav-light-help

# Whether the light navigation window shows MODULE (its toolbar label is the
# blue one) with ROW of its list highlighted.
row_shown() { # MODULE ROW
  local label=296
  [ "$1" = video ] || label=348
  shot_raw "$work/row.png"
  [ "$(pixel "$work/row.png" 200 $((100 + 58 * $2)))" != "255,255,255" ] &&
    awk -v d="$(convert "$work/row.png" -crop "40x14+$label+42" +repage \
      -format '%[fx:mean.b-mean.r]' info:)" 'BEGIN { exit !(d > 0.05) }'
}

# Every other tool: its row clicked, the fixture through its import panel, a save.
# module  row  fixture  output  sound-sheet  streams  seconds
while read -r module row fixture output sheet streams seconds; do
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$win"
    if [ "$module" = video ]; then click_toolbar -94; else click_toolbar -42; fi
    click_at 100 $((100 + 58 * row))
    until_true 1 row_shown "$module" "$row" && break
  done
  row_shown "$module" "$row" || fail "$output: row $row of the $module list is not the one shown"
  import_file "$media/$fixture"
  # The mixer mixes two at least: the second through its track 2's Choose button.
  [ "$output" != mixed.m4a ] || import_file "$media/$fixture" 684 115
  save_as "$media/$output" "$sheet"
  judge "$media/$output" "$streams" "$seconds"
done <<'TOOLS'
video 1 movie.mp4 extracted.m4a no audio 2
video 2 movie.mp4 joined.mov no video,audio 2
video 3 movie.mp4 speed.mov yes video,audio 2
video 4 movie.mp4 clipped.mov yes video,audio 2
video 5 movie.mp4 moving.gif no video 0.2
audio 1 tone.wav joined-sound.m4a no audio 2
audio 2 tone.wav mixed.m4a no audio 2
audio 3 tone.wav voice.wav no audio 2
audio 4 tone.wav denoised.wav no audio 2
audio 5 tone.wav governed.wav no audio 2
TOOLS

# Navigation look, dark: the sound opens in the Audio Trimmer; its save; the walk.
start "$media/tone.wav"
last=$work/start.png
click_toolbar 74 # Appearance
shot nav-dark-audio-0
[ "$(pixel "$last" 110 $((HEIGHT - 20)))" = "31,32,32" ] || fail "the window did not turn dark"
save_as "$media/trimmed-tone.m4a" no
judge "$media/trimmed-tone.m4a" audio 2
walk_six nav-dark-audio
click_toolbar -94 # Video
shot nav-dark-video-0
walk_six nav-dark-video
click_toolbar 7
shot nav-dark-help

# Classic look: the list steps while it has the focus, so a click on its first
# row gives it that; the module buttons sit over it.
classic_row0() { click_at 100 190; }
start --classic "$media/tone.wav"
last=$work/start.png
classic_row0
save_as "$media/classic-tone.m4a" no
judge "$media/classic-tone.m4a" audio 2
classic_row0 # the focus, back from the dialog
sleep 0.2
shot_raw "$work/row0.png"
last=$work/row0.png
walk_six classic-audio
click_at 36 96 # the video module
sleep 0.3
classic_row0
shot classic-video-0
walk_six classic-video
click_at 163 96 # the help module
shot classic-help

start --classic "$media/movie.mp4"
[ "$(colours_in "$work/start.png" "560x400+215+80")" -gt 200 ] ||
  fail "classic: the movie's picture is not in the first tool"
save_as "$media/classic-movie.mov" yes
judge "$media/classic-movie.mov" video,audio 2
stop

# A save stopped by quitting: Ctrl+Q (the progress sheet has the focus, as it
# takes it when it opens; or the user clicked the main window, for which a
# window manager runs, as on a desktop), SIGTERM (what a logout sends), SIGHUP
# or SIGINT mid-save ends brindle within a second, and nothing is left beside
# the destination nor in the work folders.
# A movie the fast cut cannot copy (MPEG-4 Visual, mpeg4), so the whole is encoded.
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=20 \
  -f lavfi -i sine=frequency=440:duration=20 -c:v mpeg4 -q:v 4 -c:a aac -shortest "$media/long.mp4"
expected_files="$expected_files long.mp4"
part_growing() { # FILE: its hidden work file beside it has bytes
  [ -n "$(find "$(dirname "$1")" -maxdepth 1 -name ".$(basename "$1").part*" -size +0 2>/dev/null)" ]
}
quit_mid_save() { # HOW(sheet|main|TERM|HUP|INT) FILE
  local how=$1 file=$2 t0 t1 rc=0 ms wm=
  start "$media/long.mp4"
  for _ in 1 2; do
    xdotool windowfocus --sync "$win"
    key ctrl+s
    until_true 3 visible '^Sound Settings' && break
  done
  focus '^Sound Settings'
  xdotool key Return
  until_true 5 visible '^Save As' || fail "no save dialog for $file"
  focus '^Save As'
  xdotool key ctrl+a
  xdotool type --delay 2 "$file"
  xdotool key Return
  until_true 20 part_growing "$file" ||
    fail "no save of $file under way; its folder holds: $(ls -A "$(dirname "$file")")"
  visible '^Processing' || fail "no progress sheet while $file is written"
  case $how in
    sheet) focus '^Processing' ;;
    main)
      openbox --sm-disable >/dev/null 2>&1 &
      wm=$!
      until_true 5 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null ||
        fail "the window manager did not start"
      # As a click on it: the window manager activates the main window, and
      # the window that ends up active (the main window, or the sheet Qt
      # hands it on to) gets the keys.
      # (The manager takes the windows in a moment after it announces itself.)
      until_true 5 xdotool windowactivate "$win" 2>/dev/null ||
        fail "the main window could not be activated"
      until_true 3 sh -c '[ -n "$(xdotool getactivewindow 2>/dev/null)" ]' ||
        fail "no window is active after the main window was clicked"
      echo "quit mid-save by main: the active window is $(xdotool getactivewindow getwindowname)" >&2
      ;;
  esac
  t0=$(date +%s%N)
  case $how in
    sheet | main) xdotool key ctrl+q ;;
    *) kill -"$how" "$pid" ;;
  esac
  for _ in $(seq 1000); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  t1=$(date +%s%N)
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; fi
  ! kill -0 "$pid" 2>/dev/null || fail "brindle still runs 5 s after $how mid-save"
  wait "$pid" || rc=$?
  pid=
  ms=$(((t1 - t0) / 1000000))
  echo "quit mid-save by $how: brindle ended ${ms} ms after it, status $rc" >&2
  if [ "$how" != sheet ] && [ "$how" != main ]; then
    # As a shell reports a program a signal ended: 128 + its number.
    [ "$rc" -eq $((128 + $(kill -l "$how"))) ] ||
      fail "brindle ended with status $rc after SIG$how, not $((128 + $(kill -l "$how")))"
  else
    [ "$rc" -eq 0 ] || fail "brindle ended with status $rc after Ctrl+Q mid-save"
  fi
  [ "$ms" -lt 1000 ] || fail "brindle took $ms ms to end after $how mid-save"
  [ ! -e "$file" ] && ! part_growing "$file" &&
    [ -z "$(find "$media" -maxdepth 1 -name '.*' -printf x)" ] ||
    fail "a save stopped by $how left: $(ls -A "$media")"
  [ -z "$(find "$data" -mindepth 1 -print -quit)" ] ||
    fail "work files left after $how: $(find "$data" -mindepth 1)"
}
quit_mid_save sheet "$media/long-trimmed.mov"
quit_mid_save main "$media/long-trimmed.mov"
for signal in TERM HUP INT; do quit_mid_save "$signal" "$media/long-trimmed.mov"; done

# Beside the user's files: theirs and what they saved, nothing else.
have=$(cd "$media" && find . -mindepth 1 -printf '%P\n' | sort | paste -sd' ' -)
want=$(tr ' ' '\n' <<<"$expected_files" | sort | paste -sd' ' -)
[ "$have" = "$want" ] || fail "the media folder holds '$have', not '$want'"
# In the home: the settings, with the exports counted, and the XDG folders only.
grep -q '^CallCount=14$' "$HOME/.config/brindle/brindle.conf" ||
  fail "no export count in ~/.config/brindle/brindle.conf"
# The work files (the noise reducer's among them) went at quit.
[ -z "$(find "$data" -type f -print -quit)" ] || fail "work files left: $(find "$data" -type f)"
stray=$(cd "$HOME" && find . -type f ! -path './.config/*' ! -path './.local/share/*' \
  ! -path './.cache/*' -printf '%P\n')
[ -z "$stray" ] || fail "written outside the XDG folders: $stray"
[ "$popups" -eq 0 ] ||
  echo "note: $popups time(s) a save dialog's completion list stayed up after it" >&2
# Keys, typed times and Ctrl+O in the real window, on files of their own.
keys_media=$work/keys-media
mkdir -p "$keys_media"
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=6 \
  -f lavfi -i sine=frequency=440:duration=6 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
  "$keys_media/long.mp4"
ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=30:duration=3 -c:v libx264 -pix_fmt yuv420p \
  "$keys_media/second.mp4"
picture_area="500x300+260+90" # inside the Video Trimmer's player view
# Whether the movie's picture changes within SECS seconds.
picture_moves() { # SECS
  shot_raw "$work/pic-a.png"
  until_true "$1" eval 'shot_raw "$work/pic-b.png"; ! same "$work/pic-a.png" "$work/pic-b.png" "$picture_area"'
}

# Space after an Import dialog plays: the hidden Import button must not keep
# the focus (Space pressed it and the Open dialog came back).
keys_space_after_import() {
  start
  import_file "$keys_media/long.mp4"
  xdotool windowfocus --sync "$win"
  picture_moves 3 || fail "keys: the imported movie does not play"
  key space # pauses
  sleep 0.3
  ! until_true 1 visible '^Open' || fail "keys: Space opened the Open dialog again"
  picture_moves 1 && fail "keys: Space did not pause"
  key space # plays
  picture_moves 3 || fail "keys: Space after the Import dialog does not play"
  ! visible '^Open' || fail "keys: Space opened the Open dialog again"
  key space
}

# The PSNR of FILE's first picture against SOURCE's picture at SECONDS.
first_picture_psnr() { # FILE SOURCE SECONDS
  ffmpeg -v info -i "$1" -ss "$3" -i "$2" \
    -lavfi "[0:v]trim=end_frame=1,setpts=0[a];[1:v]trim=end_frame=1,setpts=0[b];[a][b]psnr" \
    -f null - 2>&1 | sed -nE 's/.*PSNR.* average:([0-9.inf]+).*/\1/p' | tail -1 | sed 's/inf/99/'
}

# Typed start and end give the saved file those times (one frame of 25/s either way).
keys_typed_times() {
  local field_y=535 best at psnr best_at=
  for field in "322 00:00:01.000" "469 00:00:04.500"; do
    set -- $field
    click_at "$1" "$field_y"
    key ctrl+a
    xdotool type --delay 2 "$2"
    key Return
  done
  save_as "$keys_media/typed.mov" yes
  local duration
  duration=$(ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 \
    "$keys_media/typed.mov")
  awk -v d="$duration" 'BEGIN { exit !(d > 3.5 - 0.041 && d < 3.5 + 0.041) }' ||
    fail "keys: typed 1.000-4.500 gave a movie of $duration s"
  best=-1
  for at in 0.92 0.96 1.00 1.04 1.08; do
    psnr=$(first_picture_psnr "$keys_media/typed.mov" "$keys_media/long.mp4" "$at")
    if awk -v p="$psnr" -v b="$best" 'BEGIN { exit !(p > b) }'; then best=$psnr best_at=$at; fi
  done
  case $best_at in 0.96 | 1.00 | 1.04) ;; *) fail "keys: the typed start 1.000 begins at $best_at s" ;; esac
}

# Ctrl+O opens a second file in the loaded tool, in place of the first.
keys_ctrl_o() {
  for _ in 1 2; do
    xdotool windowfocus --sync "$win"
    key ctrl+o
    until_true 2 visible '^Open' && break
  done
  visible '^Open' || fail "keys: Ctrl+O opened no dialog"
  focus '^Open'
  xdotool key ctrl+a
  xdotool type --delay 2 "$keys_media/second.mp4"
  xdotool key Return
  until_true 5 gone '^Open' || fail "keys: the open dialog stayed"
  sleep 0.5
  save_as "$keys_media/second-saved.mov" yes
  judge "$keys_media/second-saved.mov" video 3
  [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 \
    "$keys_media/second-saved.mov")" = 160 ] || fail "keys: Ctrl+O did not replace the movie"
}

keys_space_after_import
keys_typed_times
keys_ctrl_o
stop

echo "user_session_in_x: all checks passed in ${SECONDS} s; screenshots in $out"
