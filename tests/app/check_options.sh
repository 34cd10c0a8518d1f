#!/usr/bin/env bash
# brindle's options need no display: --help and --version succeed, anything else
# prints the usage to standard error and fails with 1.
set -uo pipefail
brindle=$1
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb  # would fail if the program tried to open a window
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$brindle" --help) || fail "--help exited $?"
grep -q -- '--classic' <<<"$out" || fail "--help does not list --classic"
grep -q '^Usage: brindle' <<<"$out" || fail "--help does not name the program"
out=$("$brindle" --version) || fail "--version exited $?"
[ "$out" = "brindle $(sed -nE 's/^project\(Brindle VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")" ] ||
  fail "--version said '$out'"
for bad in --bogus -x "some-file.mp4"; do
  err=$("$brindle" "$bad" 2>&1 >/dev/null)
  rc=$?
  [ $rc -eq 1 ] || fail "'$bad' exited $rc, not 1"
  grep -q '^Usage: brindle' <<<"$err" || fail "'$bad' printed no usage to standard error"
done
echo "brindle options: ok"
