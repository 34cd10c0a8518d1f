#!/usr/bin/env bash
# Installs the build into a temporary staging folder (DESTDIR, prefix /usr as the
# package has it) and checks what a desktop and a terminal expect to find there:
# both programs run from there and say the project's version; the guide and the
# translations beside them; the icon as SVG and as a 256 px PNG; a valid desktop
# entry naming the installed program; valid AppStream data for this version; man
# pages that render; a completion script that knows every command of the help.
set -euo pipefail
build=$1
version=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
root=$stage/usr
fail() { echo "$*" >&2; exit 1; }

expected=(
  bin/brindle bin/brindle-cli
  share/brindle/guide/bl_help_en.pdf share/brindle/guide/bl_help_zh.pdf
  share/brindle/translations/brindle_zh_CN.qm
  share/applications/brindle.desktop
  share/icons/hicolor/scalable/apps/brindle.svg
  share/icons/hicolor/256x256/apps/brindle.png
  share/metainfo/io.github.brindle.Brindle.metainfo.xml
  share/man/man1/brindle-cli.1.gz share/man/man1/brindle.1.gz
  share/bash-completion/completions/brindle-cli
  share/doc/brindle/copyright share/doc/brindle/changelog.gz
)
status=0
for f in "${expected[@]}"; do
  [ -s "$root/$f" ] || { echo "not installed: $f" >&2; status=1; }
done
[ "$status" = 0 ] || exit 1
# Nothing outside the prefix, nothing the list above does not know about.
extra=$(cd "$root" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "installed but not expected: $extra"
[ "$(ls "$stage")" = usr ] || fail "installed outside /usr: $(ls "$stage")"

# The programs, run from where they were installed.
for program in brindle brindle-cli; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
  said=$("$root/bin/$program" --version)
  [ "$said" = "$program $version" ] || fail "$program --version says '$said', not '$program $version'"
done

# The guide and the translation are what the tools that read them accept.
for pdf in "$root"/share/brindle/guide/*.pdf; do
  pages=$(pdfinfo "$pdf" | sed -nE 's/^Pages: +([0-9]+)/\1/p')
  [ "${pages:-0}" -gt 0 ] || fail "${pdf#"$root"/} is not a readable PDF"
done
# lrelease's files start with this 16-byte magic number.
magic=$(head -c 16 "$root/share/brindle/translations/brindle_zh_CN.qm" | od -An -tx1 | tr -d ' \n')
[ "$magic" = 3cb86418caef9c95cd211cbf60a1bddd ] || fail "brindle_zh_CN.qm is not a compiled translation"

# Icons: the SVG as drawn, the PNG 256 px square.
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/brindle.svg" || fail "installed icon is not an SVG"
size=$(identify -format '%m %wx%h' "$root/share/icons/hicolor/256x256/apps/brindle.png")
[ "$size" = "PNG 256x256" ] || fail "256 px icon is '$size'"
colours=$(identify -format '%k' "$root/share/icons/hicolor/256x256/apps/brindle.png")
[ "$colours" -gt 8 ] || fail "256 px icon is nearly blank ($colours colours)"

# Desktop entry and AppStream data, as validators see them.
desktop=$root/share/applications/brindle.desktop
grep -qx 'Icon=brindle' "$desktop" || fail "desktop entry does not name the icon"
desktop-file-validate "$desktop"
exec_name=$(sed -nE 's/^Exec=([^ ]+).*/\1/p' "$desktop")
[ "$exec_name" = brindle ] || fail "desktop entry runs '$exec_name', not brindle"
metainfo=$root/share/metainfo/io.github.brindle.Brindle.metainfo.xml
appstreamcli validate --no-net "$metainfo"
grep -q "<launchable type=\"desktop-id\">brindle.desktop</launchable>" "$metainfo" ||
  fail "AppStream data does not launch the installed desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "AppStream data lacks release $version"

# Man pages: groff reads them without a warning and they say what they are about.
for page in brindle-cli brindle; do
  file=$root/share/man/man1/$page.1.gz
  warnings=$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  text=$(MANWIDTH=100 man -l "$file" 2>/dev/null)
  grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
  grep -q "$page - " <<<"$text" || fail "$page.1 does not name $page"
  grep -q "brindle $version" <<<"$text" || fail "$page.1 is not the page of version $version"
done

# Completion: sourced by bash, it completes each command of the help from a
# prefix of it, and the options of a command. The hand-written man page
# describes each of those commands too.
completion=$root/share/bash-completion/completions/brindle-cli
commands=$("$root/bin/brindle-cli" --help | sed -nE '/^commands:/,/^$/s/^  ([a-z][a-z-]*) .*/\1/p')
[ "$(wc -w <<<"$commands")" -gt 5 ] || fail "could not read the commands from --help"
complete_words() {  # complete_words WORD... : what Tab offers after them
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=(brindle-cli "$@"); COMP_CWORD=$#
    _brindle_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
[ "$(complete_words tr)" = trim ] || fail "'brindle-cli tr' completes to '$(complete_words tr)', not trim"
cli_page=$(MANWIDTH=200 man -l "$root/share/man/man1/brindle-cli.1.gz" 2>/dev/null)
for c in $commands; do
  complete_words "${c:0:${#c}-1}" | grep -qx "$c" || fail "completion does not offer $c"
  grep -qE "^ +$c " <<<"$cli_page" || fail "brindle-cli.1 does not describe $c"
done
offered=$(complete_words gif in.mov --l | tr '\n' ' ')
[ "$offered" = "--loop " ] || fail "'gif --l' offers '$offered'"
offered=$(complete_words mix a b --length s | tr '\n' ' ')
[ "$offered" = "shortest " ] || fail "'--length s' offers '$offered'"
touch "$stage/a movie.mov"
offered=$(cd "$stage" && complete_words trim "a m")
[ "$offered" = "a movie.mov" ] || fail "'trim a m' offers '$offered', not the file 'a movie.mov'"
echo "installed and checked: ${#expected[@]} files under /usr"
