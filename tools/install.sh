#!/bin/sh
# The main job: builds Vell in Release and installs it for the current user:
# the VST3 bundle into ~/.vst3 with the factory programs as presets in
# ~/.vst3/presets/Quorvane/Vell, the LV2 bundle (presets included) into ~/.lv2 and the
# Standalone app and the vell-render command into ~/.local/bin. Then renders the built-in
# demo phrase through all twelve factory programs into out/demo (a WAV and a plot each), and
# makes the Debian package (build/package/vell_<version>_amd64.deb) for a system-wide
# install. Installs missing Debian packages first.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup-deps.sh

build="${VELL_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)" --target Vell_VST3 Vell_LV2 Vell_Standalone vell-render VellVst3Presets vell_package

artefacts="$build/Vell_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/Vell.vst3" "$HOME/.lv2/Vell.lv2"
cp -R "$artefacts/VST3/Vell.vst3" "$HOME/.vst3/"
# The factory presets replace their earlier copies; presets users saved there stay.
presets="$HOME/.vst3/presets/Quorvane/Vell"
mkdir -p "$presets"
cp "$build"/vst3-presets/*.vstpreset "$presets/"
cp -R "$artefacts/LV2/Vell.lv2" "$HOME/.lv2/"
cp "$artefacts/Standalone/Vell" "$HOME/.local/bin/Vell"
cp "$build/vell-render" "$HOME/.local/bin/vell-render"

demo="out/demo"
mkdir -p "$demo"
number=1
"$build/vell-render" --list | sed -n 's/^ *[0-9][0-9]*  //p' | head -12 | while read -r name; do
    slug=$(printf '%02d-%s' "$number" "$name" | tr 'A-Z ' 'a-z-')
    # The demo phrase goes only into a new file: remove the previous run's render first.
    rm -f "$demo/$slug.wav"
    "$build/vell-render" --quiet --program "$number" --plot "$demo/$slug.png" "$demo/$slug.wav"
    number=$((number + 1))
done

echo "Installed:"
echo "  VST3        $HOME/.vst3/Vell.vst3"
echo "  Presets     $presets (the twelve factory programs, VST3)"
echo "  LV2         $HOME/.lv2/Vell.lv2"
echo "  Standalone  $HOME/.local/bin/Vell"
echo "  Renderer    $HOME/.local/bin/vell-render"
# Programs in ~/.local/bin are found by name only where that folder is on the PATH, which
# is not the case for root or for shells set up before the folder existed.
case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *)
        echo "Note: $HOME/.local/bin is not on your PATH, so 'vell-render' and 'Vell' are not found by name."
        echo "  Run them as $HOME/.local/bin/vell-render, or add the folder to your PATH:"
        echo "    echo 'export PATH=\"\$HOME/.local/bin:\$PATH\"' >> ~/.profile && . ~/.profile"
        ;;
esac
echo "Demo renders of the twelve factory programs (WAV and plot each) in $(pwd)/$demo:"
ls -1 "$demo"
# The package is named by the project's version, which vell-render prints.
version=$("$build/vell-render" --version | sed 's/^vell-render //')
deb="$(cd "$build/package" && pwd)/vell_${version}_amd64.deb"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo "; fi
echo "Debian package, to install for all users: $deb"
echo "  ${sudo}apt install $deb"
