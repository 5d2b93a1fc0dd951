#!/bin/sh
# The main job: builds Vell in Release and installs it for the current user:
# the VST3 bundle into ~/.vst3, the LV2 bundle into ~/.lv2 and the Standalone app into
# ~/.local/bin. Installs missing Debian packages first.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup-deps.sh

build="${VELL_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)" --target Vell_VST3 Vell_LV2 Vell_Standalone

artefacts="$build/Vell_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/Vell.vst3" "$HOME/.lv2/Vell.lv2"
cp -R "$artefacts/VST3/Vell.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Vell.lv2" "$HOME/.lv2/"
cp "$artefacts/Standalone/Vell" "$HOME/.local/bin/Vell"

echo "Installed:"
echo "  VST3        $HOME/.vst3/Vell.vst3"
echo "  LV2         $HOME/.lv2/Vell.lv2"
echo "  Standalone  $HOME/.local/bin/Vell"
