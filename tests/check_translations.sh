#!/usr/bin/env bash
# Fails when a fixed text of the window has no finished Chinese translation:
# the sources are scanned again into a copy of the translation file, so a new
# text that never reached the file counts as unfinished too.
set -euo pipefail
root=$1
lupdate=$2
ts=$root/resources/i18n/brindle_zh_CN.ts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/check.ts"
"$lupdate" -silent -no-obsolete -locations none "$root/src" -ts "$work/check.ts" >/dev/null
unfinished=$(grep -c 'type="unfinished"' "$work/check.ts" || true)
if [ "$unfinished" != "0" ]; then
  echo "brindle_zh_CN.ts: $unfinished text(s) without a finished translation:" >&2
  grep -B3 'type="unfinished"' "$work/check.ts" | grep '<source>' >&2 || true
  echo "run: lupdate -no-obsolete -locations none src -ts resources/i18n/brindle_zh_CN.ts, then translate" >&2
  exit 1
fi
echo "translations complete: $(grep -c '<source>' "$work/check.ts") texts"
