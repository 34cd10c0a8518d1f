#!/usr/bin/env bash
# Builds the .deb and tries it as a user would, on this machine (as root):
# lintian's verdict, apt-get install of the file, both programs from /usr/bin,
# apt-get remove, and nothing of the package left behind. Slow (a Release
# build and apt), so it is not a ctest; run it before a release.
#   scripts/check-package.sh [CMAKE OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "check-package: run as root (it installs the package)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' brindle 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-package: brindle is installed already; remove it first" >&2
  exit 1
fi
deb=$(bash scripts/package.sh "$@" | tail -n 1)
version=$(dpkg-deb --field "$deb" Version)
echo "== $deb (version $version)"
dpkg-deb --field "$deb" Depends

echo "== lintian"
# Errors fail the check; warnings and the rest are listed for the release notes.
lintian --info --display-level '>=info' "$deb" | tee build-package/lintian.log || true
if grep -q '^E:' build-package/lintian.log; then
  echo "check-package: lintian reports errors" >&2
  exit 1
fi

echo "== install"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y "$(realpath "$deb")"
files=$(mktemp)
trap 'rm -f "$files"' EXIT
dpkg -L brindle >"$files"
for program in brindle brindle-cli; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || { echo "$program is not in /usr/bin" >&2; exit 1; }
  said=$("/usr/bin/$program" --version)
  [ "$said" = "$program $version" ] || { echo "$program --version says '$said', not '$program $version'" >&2; exit 1; }
  echo "$said"
done

echo "== remove"
apt-get remove -y brindle
if dpkg-query -W -f='${Status}' brindle 2>/dev/null | grep -q 'installed'; then
  echo "check-package: brindle is still installed" >&2
  exit 1
fi
left=0
while IFS= read -r path; do
  # Shared folders such as /usr/share/man/man1 stay; every file of the package must go.
  if [ -e "$path" ] && [ ! -d "$path" ]; then echo "left behind: $path" >&2; left=1; fi
done <"$files"
# Directories only the package made are gone as well.
for d in /usr/share/brindle /usr/share/doc/brindle; do
  if [ -e "$d" ]; then echo "left behind: $d" >&2; left=1; fi
done
[ "$left" = 0 ] || exit 1
echo "check-package: $(wc -l <"$files") paths installed and removed, lintian without errors"
