#!/usr/bin/env bash
# Makes the seed corpus of each fuzz target in DIR/<target>/ from tiny media
# files written by ffmpeg (a few KB each: small inputs fuzz fastest).
# Usage: make_seeds.sh DIR
set -euo pipefail
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
sine=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.05")
picture=(-f lavfi -i "testsrc=size=32x24:rate=10:duration=0.3")

# Sounds: every WAV sample format the reader takes, plain and extensible, and MP3.
ff "${sine[@]}" -c:a pcm_u8 "$tmp/u8.wav"
ff "${sine[@]}" -ac 2 -c:a pcm_s16le "$tmp/s16-stereo.wav"
ff "${sine[@]}" -c:a pcm_s24le "$tmp/s24.wav"
ff "${sine[@]}" -c:a pcm_s32le "$tmp/s32.wav"
ff "${sine[@]}" -c:a pcm_f32le "$tmp/f32.wav"
# Three channels: ffmpeg writes the extensible header.
ff "${sine[@]}" -ac 3 -c:a pcm_s16le "$tmp/s16-extensible.wav"
ff -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.1" -c:a libmp3lame -b:a 32k "$tmp/mono.mp3"
# Movies and other containers for the opener.
ff "${picture[@]}" "${sine[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 16k \
  -shortest "$tmp/movie.mp4"
ff "${picture[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -metadata:s:v:0 rotate=90 "$tmp/rotated.mov"
ff "${picture[@]}" "${sine[@]}" -c:v mpeg4 -c:a pcm_s16le -shortest "$tmp/movie.avi"
ff "${picture[@]}" "${sine[@]}" -c:v mjpeg -c:a flac -shortest "$tmp/movie.mkv"
ff "${sine[@]}" -c:a aac -b:a 16k "$tmp/sound.m4a"
ff "${picture[@]}" "$tmp/animation.gif"

seed() {  # seed TARGET FILE...
  mkdir -p "$out/$1"
  local target=$1
  shift
  cp "$@" "$out/$target/"
}
wavs=("$tmp"/*.wav)
movies=("$tmp/movie.mp4" "$tmp/rotated.mov" "$tmp/movie.avi" "$tmp/movie.mkv" "$tmp/animation.gif")
seed fuzz_wav_reader "${wavs[@]}"
seed fuzz_noise_reader "${wavs[@]}" "$tmp/mono.mp3"
seed fuzz_gif_export "${movies[@]}"
# These two read a leading byte of their own (the name hint, the kind of
# item) before the file; seeds get one that picks the default.
for target in fuzz_asset_memory fuzz_model_create; do
  mkdir -p "$out/$target"
  for f in "${movies[@]}" "$tmp/s16-stereo.wav" "$tmp/mono.mp3" "$tmp/sound.m4a"; do
    { printf '\0'; cat "$f"; } >"$out/$target/$(basename "$f")"
  done
done
