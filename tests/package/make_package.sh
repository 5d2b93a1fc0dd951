#!/bin/sh
# Makes the Debian package with cpack from a complete build tree into a scratch folder of its
# own, then unpacks it there (dpkg-deb -x: files only, nothing is installed on the system).
# Usage: make_package.sh BUILD_DIR SCRATCH VERSION
set -eu
build="$1" scratch="$2" version="$3"
rm -rf "$scratch"
mkdir -p "$scratch"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" > "$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log"; echo "cpack failed"; exit 1; }
deb="$scratch/vell_${version}_amd64.deb"
[ -f "$deb" ] || { cat "$scratch/cpack.log"; ls -l "$scratch"; echo "no $deb"; exit 1; }
dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -I "$deb"
echo "made and unpacked $deb"
