#!/bin/sh
# A real LV2 host library (lilv, through lilv-utils) must list the build's bundle under its
# URI, as a reverb, with its twelve parameters. Usage: lilv_lists_bundle.sh BUNDLE_PARENT URI
set -eu
export LV2_PATH="$1:/usr/lib/lv2"
uri="$2"
lv2ls | grep -qx "$uri" || { echo "lv2ls does not list $uri"; exit 1; }
info=$(lv2info "$uri")
echo "$info" | grep -q "Name: *Vell" || { echo "wrong name"; exit 1; }
echo "$info" | grep -q "Class: *Reverb Plugin" || { echo "not a reverb plug-in"; exit 1; }
echo "$info" | grep -q "Author: *Quorvane" || { echo "wrong maker"; exit 1; }
ttl="$1/Vell.lv2/dsp.ttl"
params=$(grep -c "a lv2:Parameter" "$ttl")
[ "$params" -eq 12 ] || { echo "expected 12 parameters, found $params"; exit 1; }
# ... and the same twelve as control input ports, which is what hosts show as controls.
for id in decay predelay tone focus mix lowcut mudfreq mudgain highcut type macro bypass; do
    echo "$info" | grep -q "Symbol: *$id\$" || { echo "no control port $id"; exit 1; }
done
echo "lilv lists $uri: Vell by Quorvane, Reverb Plugin, $params parameters, each a control port"
