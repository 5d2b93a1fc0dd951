#!/bin/sh
# Ardour (through its Lua session tool) must list the bundle's presets, the framework's
# "Default" and the twelve factory programs ("01 Lead Vocal Plate" ...), and load each of them.
# Usage: ardour_lists_presets.sh ARDOUR_LUA BUNDLE_PARENT URI PRESETS_DIR (the build's .vstpreset files)
# The tool sometimes crashes while shutting down, after its work is done: what it printed
# counts, not its exit code.
set -u
ardour_lua="$1"
presets_dir="$4"
bundles=$(cd "$2" && pwd) # lilv takes absolute paths only
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home"
HOME="$scratch/home" LV2_PATH="$bundles" VELL_LV2_URI="$3" VELL_SESSION_DIR="$scratch/session" \
    timeout 300 "$ardour_lua" "$(dirname "$0")/ardour_lists_presets.lua" >"$scratch/out" 2>&1
grep -q "^DONE" "$scratch/out" || { echo "ardour7-lua did not finish:"; cat "$scratch/out"; exit 1; }
grep "^PRESET " "$scratch/out" | sed 's/^PRESET //' >"$scratch/presets"
# The programs' labels, in program order ("01 Lead Vocal Plate" ...), as the factory programs'
# preset files of the build are named; sorted by name they keep that order.
programs=$(cd "$presets_dir" && ls -- *.vstpreset | sed 's/\.vstpreset$//' | LC_ALL=C sort)
[ -n "$programs" ] || { echo "no factory presets in $presets_dir"; exit 1; }
printf 'Default\n%s\n' "$programs" | while IFS= read -r name; do
    grep -Fxq "$name LOADS true" "$scratch/presets" || { echo "Ardour does not list or load $name:"; cat "$scratch/out"; exit 1; }
done || exit 1
count=$(grep -c . "$scratch/presets")
expected=$(printf 'Default\n%s\n' "$programs" | grep -c .)
[ "$count" -eq "$expected" ] || { echo "expected $expected presets, Ardour lists $count:"; cat "$scratch/presets"; exit 1; }
sorted=$(sed 's/ LOADS true$//' "$scratch/presets" | grep -v -x "Default" | LC_ALL=C sort)
[ "$sorted" = "$programs" ] || { echo "sorted by name, the programs are out of program order:"; echo "$sorted"; exit 1; }
echo "Ardour lists and loads the presets of $3:"
sed 's/ LOADS true$//; s/^/  /' "$scratch/presets"
