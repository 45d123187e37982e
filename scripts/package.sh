#!/usr/bin/env bash
# Builds the Debian package orvr_<version>_<arch>.deb from a build directory (default
# build-package/, made with neither tests nor benchmarks) into OUT_DIR (default: the
# current directory). Usage: scripts/package.sh [BUILD_DIR [OUT_DIR]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-package}
out=${2:-$PWD}
"$root/scripts/deps.sh" build

extra=()
if [ ! -f "$dir/CMakeCache.txt" ]; then
    extra=(-DORVR_TESTS=OFF -DORVR_BENCH=OFF)
fi
"$root/scripts/build.sh" "$dir" "${extra[@]}"
mkdir -p "$out"
out=$(cd "$out" && pwd)
(cd "$dir" && cpack -G DEB -B "$out/_cpack" >"$out/_cpack.log" 2>&1) || {
    cat "$out/_cpack.log" >&2
    exit 1
}
deb=$(find "$out/_cpack" -maxdepth 1 -name 'orvr_*.deb' | head -n 1)
[ -n "$deb" ] || { cat "$out/_cpack.log" >&2; echo "package.sh: no package made" >&2; exit 1; }
mv -f "$deb" "$out/"
rm -rf "$out/_cpack" "$out/_cpack.log"
echo "$out/$(basename "$deb")"
