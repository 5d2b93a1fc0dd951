#!/bin/sh
# lilv (through lilv-utils) must list the bundle's presets: the framework's "Default" and
# the twelve factory programs by their names, without complaints about the bundle's data.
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
for name in "Default" "LEAD VOCAL PLATE" "WARM VOCAL PLATE" "AIRY VOCAL PLATE" "INTIMATE CHAMBER" \
            "DENSE CHAMBER" "VINTAGE CHAMBER" "LUSH VOCAL HALL" "BALLAD VOCAL HALL" "BIG CHORUS HALL" \
            "WHISPER AIR" "MODERN AIR" "ETHEREAL AIR"; do
    grep -Fxq "$name" "$scratch/presets" || { echo "lv2info does not list the preset $name"; cat "$scratch/out"; exit 1; }
done
count=$(grep -c . "$scratch/presets")
[ "$count" -eq 13 ] || { echo "expected 13 presets, lv2info lists $count:"; cat "$scratch/presets"; exit 1; }
echo "lilv lists the presets of $uri:"
sed 's/^/  /' "$scratch/presets"
