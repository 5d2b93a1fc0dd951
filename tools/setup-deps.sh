#!/bin/sh
# Installs the Debian 12 packages the build, the tests and the tools need, if any is missing.
# Uses sudo when not run as root. Sourced or run by the other scripts.
set -eu

packages="build-essential cmake ninja-build ccache pkg-config git
juce-modules-source lv2-dev lilv-utils
libgtest-dev libbenchmark-dev libxsimd-dev
libfreetype-dev libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
libflac-dev libogg-dev libvorbis-dev libpng-dev libjpeg-dev zlib1g-dev
clang-14 libclang-rt-14-dev libclang-rt-19-dev llvm-14
xvfb xauth x11-utils fonts-dejavu-core
jackd2 libjack-jackd2-dev sordi ladspa-sdk
dpkg-dev file help2man man-db lintian desktop-file-utils devscripts
ardour"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi
