#!/usr/bin/env bash
# Builds the Debian package: a Release build of its own in build-package (no
# tests), then CPack. Prints the path of the .deb on the last line.
#   scripts/package.sh [CMAKE OPTIONS...]     JOBS=N sets the build's parallelism
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2
dir=build-package
# Debian's hardening flags, as a package built by the distribution gets them
# (stack protector, fortified calls, read-only relocations bound at start);
# the optimisation stays the Release build's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_WERROR=ON \
  -DBRINDLE_BUILD_TESTS=OFF -DBRINDLE_ENGINE_ONLY=OFF -DBRINDLE_SANITIZE=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "$@" >&2
cmake --build "$dir" -j "${JOBS:-$(nproc)}" >&2
rm -f "$dir"/brindle_*.deb
(cd "$dir" && cpack -G DEB) >&2
deb=$(ls "$dir"/brindle_*.deb)
realpath "$deb"
