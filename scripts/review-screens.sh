#!/usr/bin/env bash
# Draws every tool of the window with files loaded, in both looks, light and
# dark, English and Chinese, and puts each tool's six pictures side by side in
# OUT/TOOL.png for a reviewer. Usage: review-screens.sh BUILD_DIR OUT
set -euo pipefail
build=$1
out=$2
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
for lang in en zh; do
  for look in classic nav-light nav-dark; do
    flags=()
    [ "$look" = classic ] && flags+=(--classic)
    [ "$look" = nav-dark ] && flags+=(--dark)
    if [ "$lang" = zh ]; then
      LANGUAGE=zh_CN LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 \
        "$build/tests/review_screens" "$out/$lang-$look" "${flags[@]}" 2>/dev/null
    else
      LANGUAGE=en LANG=C.UTF-8 LC_ALL=C.UTF-8 \
        "$build/tests/review_screens" "$out/$lang-$look" "${flags[@]}" 2>/dev/null
    fi
  done
done
for shot in "$out"/en-classic/*.png; do
  name=$(basename "$shot" .png)
  montage "$out"/{en,zh}-{classic,nav-light,nav-dark}/"$name".png \
    -tile 3x2 -geometry +4+4 "$out/$name.png"
done
echo "review-screens: $(ls "$out"/*.png | wc -l) tools drawn into $out"
