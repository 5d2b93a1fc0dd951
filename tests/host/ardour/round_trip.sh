#!/bin/bash
# Ardour 7 round trip for Vell, headless: a session on the Dummy backend with Vell (LV2 and
# VST3) on a stereo and a mono track, values set, saved, reloaded in a fresh process, the
# values read back from Ardour's controls and from the plug-ins' saved state, and an export
# checked (finite, burst, tail). Ardour's tools sometimes abort at exit: each step is judged
# by the verdict line its script prints and by the files it wrote, never by the exit code.
# Usage: round_trip.sh VST3_BUNDLE LV2_BUNDLE SCRATCH_DIR
set -u
vst3="$1"; lv2="$2"; scratch="$3"
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v ardour7-lua > /dev/null; then
    echo "ardour7-lua not installed (tools/setup-deps.sh installs ardour)"; exit 1
fi

rm -rf "$scratch"; mkdir -p "$scratch/home/.config/ardour7/scripts" "$scratch/home/.vst3" "$scratch/lv2"
# A scratch HOME: the test signal script, the build's VST3 as the only user VST3, and only the
# build's LV2 bundle next to the system's LV2 specifications.
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
cp "$here/vell_test_burst.lua" "$HOME/.config/ardour7/scripts/"
cp -a "$vst3" "$HOME/.vst3/Vell.vst3"
cp -a "$lv2" "$scratch/lv2/Vell.lv2"
export LV2_PATH="$scratch/lv2:/usr/lib/lv2"
export VST3_PATH="$HOME/.vst3"
export VELL_ARDOUR_SCRIPTS="$here" VELL_SESSION_DIR="$scratch/session" VELL_SESSION_NAME=vell-roundtrip
unset DISPLAY

scanner=/usr/lib/ardour7/ardour-vst3-scanner
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -q -f "$HOME/.vst3/Vell.vst3" > "$scratch/scan.log" 2>&1 \
    || { echo "VST3 scanner failed:"; cat "$scratch/scan.log"; exit 1; }

# Runs one step with a bounded wait; passes when the script printed its verdict line and the
# session file exists.
step()
{
    local script="$1" verdict="$2" log="$scratch/$1.log"
    timeout -k 10 300 ardour7-lua "$here/$script" > "$log" 2>&1
    local status=$?
    grep -E "^(== |  |FAIL|VELL|export )" "$log"
    if ! grep -q "^$verdict\$" "$log" || [ ! -s "$VELL_SESSION_DIR/$VELL_SESSION_NAME.ardour" ]; then
        echo "$script: no '$verdict' (exit status $status); last lines of the log:"
        tail -20 "$log"
        exit 1
    fi
    [ "$status" -eq 0 ] || echo "($script: ardour7-lua exit status $status after the verdict, ignored)"
}

step create.lua "VELL CREATE OK"
step reopen.lua "VELL REOPEN OK"

# Ardour's export tool, 32-bit float, over a 4 s session range (Ardour 7 counts positions
# in superclocks, 282240000 per second; the Lua API cannot add the range).
session="$VELL_SESSION_DIR/$VELL_SESSION_NAME.ardour"
grep -q "<Locations/>" "$session" || { echo "unexpected locations in $session"; exit 1; }
sed -i 's|<Locations/>|<Locations><Location id="99999" name="session" start="a0" end="a1128960000" flags="IsSessionRange" locked="0" timestamp="1" cue="0"/></Locations>|' "$session"
export VELL_WAV="$VELL_SESSION_DIR/export/tool-export.wav"
timeout -k 10 300 ardour7-export -b float -o "$VELL_WAV" "$VELL_SESSION_DIR" "$VELL_SESSION_NAME" > "$scratch/export.log" 2>&1
status=$?
[ -s "$VELL_WAV" ] || { echo "ardour7-export wrote no file (exit status $status):"; tail -20 "$scratch/export.log"; exit 1; }
[ "$status" -eq 0 ] || echo "(ardour7-export exit status $status after writing the file, ignored)"
step check_wav.lua "VELL EXPORT OK"
echo "ardour round trip: LV2 and VST3, stereo and mono: passed"
