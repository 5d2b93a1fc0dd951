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
# A host's own slider moves like the knob: the ports whose printed scale is close to
# logarithmic say so, the linear ones do not.
port_block()
{
    echo "$info" | awk -v id="$1" '
        /^[ \t]*Port [0-9]+:/ { inside = 0 }
        $0 ~ "Symbol: *" id "$" { inside = 1 }
        inside { print }'
}
for id in decay predelay tone focus mix lowcut mudfreq mudgain highcut; do
    case "$id" in decay|lowcut|mudfreq|highcut) want=yes ;; *) want=no ;; esac
    has=no
    if port_block "$id" | grep -q "port-props#logarithmic"; then has=yes; fi
    [ "$has" = "$want" ] || { echo "port $id: logarithmic $has, expected $want"; exit 1; }
done
echo "lilv lists $uri: Vell by Quorvane, Reverb Plugin, $params parameters, each a control port; decay, lowcut, mudfreq and highcut logarithmic"
