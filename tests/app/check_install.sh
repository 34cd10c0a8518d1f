#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks where the program, the
# desktop entry and the application's icon land, that the installed entry is
# valid and names the installed program, which runs from there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop=$prefix/share/applications/brindle.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/brindle.svg
program=$prefix/bin/brindle
status=0
for f in "$desktop" "$icon" "$program"; do
  if [ ! -s "$f" ]; then echo "not installed: ${f#"$prefix"/}" >&2; status=1; fi
done
[ "$status" = 0 ] || exit 1
grep -qx 'Icon=brindle' "$desktop" || { echo "desktop entry does not name the icon" >&2; exit 1; }
grep -q '<svg' "$icon" || { echo "installed icon is not an SVG" >&2; exit 1; }
desktop-file-validate "$desktop"
exec_name=$(sed -nE 's/^Exec=([^ ]+).*/\1/p' "$desktop")
[ "$exec_name" = brindle ] || { echo "desktop entry runs '$exec_name', not brindle" >&2; exit 1; }
[ -x "$program" ] || { echo "installed program is not executable" >&2; exit 1; }
"$program" --version | grep -q '^brindle ' || { echo "installed program does not run" >&2; exit 1; }
echo "installed: ${program#"$prefix"/} ${desktop#"$prefix"/} ${icon#"$prefix"/}"
