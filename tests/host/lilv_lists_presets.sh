#!/bin/sh
# lilv (through lilv-utils) must list the bundle's presets, "Default" and the twelve factory
# programs labelled "01 Lead Vocal Plate" ..., without complaints about the bundle's data.
# Usage: lilv_lists_presets.sh BUNDLE_PARENT URI
set -eu
export LV2_PATH="$1"
uri="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
lv2info "$uri" >"$scratch/out" 2>"$scratch/err" || { echo "lv2info failed"; cat "$scratch/err"; exit 1; }
if grep -Eiq "error|warning" "$scratch/err"; then
    echo "lilv complains:"; cat "$scratch/err"; exit 1
fi
# The labels follow the "Presets:" line, one an indented line, up to the next blank line.
awk '/^[[:space:]]*Presets:/ { on = 1; next } on && /^[[:space:]]*$/ { exit } on { sub(/^[[:space:]]+/, ""); sub(/[[:space:]]+$/, ""); print }' \
    "$scratch/out" >"$scratch/presets"
# The programs' labels, in program order; sorted by name they keep that order.
programs='01 Lead Vocal Plate
02 Warm Vocal Plate
03 Airy Vocal Plate
04 Intimate Chamber
05 Dense Chamber
06 Vintage Chamber
07 Lush Vocal Hall
08 Ballad Vocal Hall
09 Big Chorus Hall
10 Whisper Air
11 Modern Air
12 Ethereal Air'
for name in "Default" "01 Lead Vocal Plate" "02 Warm Vocal Plate" "03 Airy Vocal Plate" "04 Intimate Chamber" \
            "05 Dense Chamber" "06 Vintage Chamber" "07 Lush Vocal Hall" "08 Ballad Vocal Hall" \
            "09 Big Chorus Hall" "10 Whisper Air" "11 Modern Air" "12 Ethereal Air"; do
    grep -Fxq "$name" "$scratch/presets" || { echo "lv2info does not list the preset $name"; cat "$scratch/out"; exit 1; }
done
count=$(grep -c . "$scratch/presets")
[ "$count" -eq 13 ] || { echo "expected 13 presets, lv2info lists $count:"; cat "$scratch/presets"; exit 1; }
sorted=$(grep -v -x "Default" "$scratch/presets" | LC_ALL=C sort)
[ "$sorted" = "$programs" ] || { echo "sorted by name, the programs are out of program order:"; echo "$sorted"; exit 1; }
echo "lilv lists the presets of $uri:"
sed 's/^/  /' "$scratch/presets"
