#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks where the desktop entry
# and the application's icon land, and that the installed entry is valid.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop=$prefix/share/applications/brindle.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/brindle.svg
status=0
for f in "$desktop" "$icon"; do
  if [ ! -s "$f" ]; then echo "not installed: ${f#"$prefix"/}" >&2; status=1; fi
done
[ "$status" = 0 ] || exit 1
grep -qx 'Icon=brindle' "$desktop" || { echo "desktop entry does not name the icon" >&2; exit 1; }
grep -q '<svg' "$icon" || { echo "installed icon is not an SVG" >&2; exit 1; }
desktop-file-validate "$desktop"
echo "installed: ${desktop#"$prefix"/} ${icon#"$prefix"/}"
