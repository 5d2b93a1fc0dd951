#!/bin/sh
# Measures the CPU share of one core that the Standalone app takes with its editor open and
# idle (1338 x 753, no input) under a virtual display, over 10 seconds after a 3 s settle.
# Usage: measure-editor-cpu.sh [PATH_TO_STANDALONE]
set -eu
app="${1:-build/Vell_artefacts/Release/Standalone/Vell}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" xvfb-run -a -s "-screen 0 1920x1080x24" sh -c '
    "$1" >/dev/null 2>&1 &
    pid=$!
    sleep 3
    ticks() { awk "{ print \$14 + \$15 }" /proc/$pid/stat; }
    hz=$(getconf CLK_TCK)
    start=$(ticks)
    sleep 10
    end=$(ticks)
    kill $pid; wait $pid 2>/dev/null || true
    echo "idle editor: $(( (end - start) * 100 / hz / 10 )).$(( ((end - start) * 1000 / hz / 10) % 10 )) % of one core over 10 s"
' sh "$app"
