#!/bin/sh
# lilv (through lilv-utils) must list the bundle's presets, "Default" and the twelve factory
# programs labelled "01 Lead Vocal Plate" ..., without complaints about the bundle's data.
# Usage: lilv_lists_presets.sh BUNDLE_PARENT URI PRESETS_DIR (the build's .vstpreset files)
set -eu
export LV2_PATH="$1"
uri="$2"
presets_dir="$3"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
lv2info "$uri" >"$scratch/out" 2>"$scratch/err" || { echo "lv2info failed"; cat "$scratch/err"; exit 1; }
if grep -Eiq "error|warning" "$scratch/err"; then
    echo "lilv complains:"; cat "$scratch/err"; exit 1
fi
# The labels follow the "Presets:" line, one an indented line, up to the next blank line.
awk '/^[[:space:]]*Presets:/ { on = 1; next } on && /^[[:space:]]*$/ { exit } on { sub(/^[[:space:]]+/, ""); sub(/[[:space:]]+$/, ""); print }' \
    "$scratch/out" >"$scratch/presets"
# The programs' labels, in program order ("01 Lead Vocal Plate" ...), as the factory programs'
# preset files of the build are named; sorted by name they keep that order.
programs=$(cd "$presets_dir" && ls -- *.vstpreset | sed 's/\.vstpreset$//' | LC_ALL=C sort)
[ -n "$programs" ] || { echo "no factory presets in $presets_dir"; exit 1; }
printf 'Default\n%s\n' "$programs" | while IFS= read -r name; do
    grep -Fxq "$name" "$scratch/presets" || { echo "lv2info does not list the preset $name"; cat "$scratch/out"; exit 1; }
done || exit 1
count=$(grep -c . "$scratch/presets")
expected=$(printf 'Default\n%s\n' "$programs" | grep -c .)
[ "$count" -eq "$expected" ] || { echo "expected $expected presets, lv2info lists $count:"; cat "$scratch/presets"; exit 1; }
sorted=$(grep -v -x "Default" "$scratch/presets" | LC_ALL=C sort)
[ "$sorted" = "$programs" ] || { echo "sorted by name, the programs are out of program order:"; echo "$sorted"; exit 1; }
echo "lilv lists the presets of $uri:"
sed 's/^/  /' "$scratch/presets"
