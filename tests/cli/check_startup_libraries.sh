#!/usr/bin/env bash
# brindle-cli starts in the time its shared libraries take to load, so `info`
# must not load what only other commands or the window use: libavfilter (with
# the speech, synthesis and sound-device libraries behind it) and Qt's sound
# output. A movie export that straightens a rotated picture still gets
# libavfilter, opened when it first filters, and writes the upright picture.
# The dynamic loader's own record (LD_DEBUG=files) says what was loaded.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

ffmpeg -v error -nostdin -f lavfi -i sine=frequency=440:duration=1 "$work/one.wav"
# 160x120, shown turned a quarter: 120x160 upright.
ffmpeg -v error -nostdin -f lavfi -i testsrc=duration=1:size=160x120:rate=10 \
  -c:v libx264 -pix_fmt yuv420p "$work/flat.mp4"
ffmpeg -v error -nostdin -i "$work/flat.mp4" -c copy -metadata:s:v rotate=90 "$work/turned.mp4"

# Runs brindle-cli ARGS... with the loader's record in $work/NAME.*; prints the
# libraries it loaded, one "soname how" line each ("how" is "needed" or "dlopen").
loaded() {
  local name=$1; shift
  rm -f "$work/$name".*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/$name" "$cli" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
    fail "brindle-cli $* failed: $(cat "$work/$name.err")"
  cat "$work/$name".[0-9]* | sed -nE \
    -e 's/.*file=([^ ]+) \[[0-9]+\];  needed by .*/\1 needed/p' \
    -e 's/.*file=([^ ]+) \[[0-9]+\];  dynamically loaded by .*/\1 dlopen/p' | sort -u
}

info_libs=$(loaded info info "$work/one.wav")
grep -q 'duration 1.000 s' "$work/info.out" || fail "info did not describe the file: $(cat "$work/info.out")"
# The record is read right: the libraries info does use are in it.
for lib in libavformat.so libQt6Core.so; do
  grep -q "^$lib" <<<"$info_libs" || fail "no $lib among what info loaded: $info_libs"
done
for lib in libavfilter.so libasound.so libflite.so libpocketsphinx.so librubberband.so \
           libpostproc.so libQt6Multimedia.so libQt6Network.so libpulse.so; do
  if grep -q "^$lib" <<<"$info_libs"; then
    fail "info loaded $lib, which it does not use"
  fi
done

export_libs=$(loaded trim trim "$work/turned.mp4" -o "$work/upright.mp4" -q)
grep -qE '^libavfilter\.so\.[0-9]+ dlopen$' <<<"$export_libs" ||
  fail "the export of a rotated movie did not open libavfilter on demand: $export_libs"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 \
  "$work/upright.mp4")
[ "$size" = "120,160" ] || fail "the export is $size, not the upright 120,160"
