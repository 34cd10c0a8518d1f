#!/usr/bin/env bash
# brindle's options need no display: --help and --version succeed, an unknown
# option prints the usage to standard error and fails with 1 (also beside a file).
set -uo pipefail
brindle=$1
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb  # would fail if the program tried to open a window
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$brindle" --help) || fail "--help exited $?"
grep -q -- '--classic' <<<"$out" || fail "--help does not list --classic"
grep -q '^Usage: brindle \[options\] \[FILE...\]' <<<"$out" || fail "--help does not name the program and its files"
tr -s ' \n' '  ' <<<"$out" | grep -q 'a movie in the Video Trimmer, a sound in the Audio Trimmer' ||
  fail "--help does not say where a file opens"
out=$("$brindle" --version) || fail "--version exited $?"
[ "$out" = "brindle $(sed -nE 's/^project\(Brindle VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../../CMakeLists.txt")" ] ||
  fail "--version said '$out'"
for bad in --bogus -x "--bogus some-file.mp4" "some-file.mp4 --classic=1"; do
  # shellcheck disable=SC2086  # each case is a list of words
  err=$("$brindle" $bad 2>&1 >/dev/null)
  rc=$?
  [ $rc -eq 1 ] || fail "'$bad' exited $rc, not 1"
  grep -q '^Usage: brindle' <<<"$err" || fail "'$bad' printed no usage to standard error"
done
echo "brindle options: ok"
