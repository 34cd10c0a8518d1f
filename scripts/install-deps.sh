#!/usr/bin/env bash
# Installs every Debian 12 package that building, running, testing and benchmarking
# Brindle need. Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # Qt 6: widgets, svg, dbus (in base), sound output, the guide viewer, translations
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-pdf-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libgl-dev
  # media libraries
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev
  libswresample-dev libsoundtouch-dev libsndfile1-dev
  # tests and benchmarks: fixture maker and judge, test framework, timing
  ffmpeg googletest libgtest-dev libgmock-dev hyperfine time python3
  # the second judge of written pictures: GStreamer's own H.264 and HEVC decoders
  # (openh264dec, libde265dec) behind its MP4 and Matroska readers
  gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  # a private session bus for the window tests (dbus-run-session)
  dbus-daemon
  # checks the desktop entry
  desktop-file-utils
  # what the install makes and checks: the 256 px icon, brindle's man page, the
  # AppStream data's validator, man pages read back
  librsvg2-bin help2man appstream man-db
  # the Debian package: dependencies through dpkg-shlibdeps (which needs file),
  # and lintian's verdict in scripts/check-package.sh
  dpkg-dev file lintian
  # benchmark peers of the sound processing
  sox soundstretch libfftw3-dev
  # speech under noise for the noise reducer's tests and quality benchmark, the
  # benchmarks' scoring, and photographs for the GIF quality benchmark's clips
  espeak-ng python3-numpy mate-backgrounds
  # a metric-compatible "Arial" for the audio title card, and icons for file types
  fonts-liberation fontconfig adwaita-icon-theme
  # the user guide's faces (English, Chinese, code), and its judge in the tests
  fonts-dejavu-core fonts-wqy-microhei poppler-utils
  # whole-program runs in a real X server, driven by keys and judged by screenshots;
  # a window manager where focus moves between windows as on a desktop
  xvfb xauth xdotool imagemagick x11-utils openbox
  # the fuzz targets: clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
