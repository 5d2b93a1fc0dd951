#!/bin/sh
# The Standalone app opens a window showing the editor under a virtual display.
# Usage: standalone_opens.sh PATH_TO_STANDALONE
set -eu
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" xvfb-run -a -s "-screen 0 1920x1080x24" sh -c '
    "$1" >/dev/null 2>&1 &
    pid=$!
    found=""
    for i in $(seq 1 80); do
        line=$(xwininfo -root -tree 2>/dev/null | grep "\"Vell\"" | grep -E " [0-9]+x[0-9]+[+-]" | head -1 || true)
        if [ -n "$line" ]; then found="$line"; break; fi
        sleep 0.25
    done
    alive=no
    if kill -0 "$pid" 2>/dev/null; then alive=yes; fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -z "$found" ] || [ "$alive" != yes ]; then
        echo "no Vell window appeared (process alive: $alive)"
        exit 1
    fi
    size=$(echo "$found" | grep -oE " [0-9]+x[0-9]+[+-]" | head -1 | tr -d " +-")
    width=${size%x*}
    if [ "$width" -lt 1000 ]; then echo "window too narrow: $size"; exit 1; fi
    echo "Standalone window: $size"
' sh "$app"
