#!/bin/sh
# The Standalone app opens a window showing the editor under a virtual display.
# Usage: standalone_opens.sh PATH_TO_STANDALONE
#
# A window manager-less X server may map the window small first and resize it afterwards, and
# a busy machine may take a while to do either, so the check waits (up to a minute) for the
# window to reach the editor's size instead of judging the first window it sees.
set -eu
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" xvfb-run -a -s "-screen 0 1920x1080x24" sh -c '
    "$1" >/dev/null 2>&1 &
    pid=$!
    size=""
    width=0
    deadline=$(( $(date +%s) + 60 ))
    while [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
        sizes=$(xwininfo -root -tree 2>/dev/null | grep "\"Vell\"" | grep -oE " [0-9]+x[0-9]+[+-]" | tr -d " +-" || true)
        for s in $sizes; do
            if [ "${s%x*}" -gt "$width" ]; then width=${s%x*}; size=$s; fi
        done
        if [ "$width" -ge 1000 ]; then break; fi
        sleep 0.2
    done
    alive=no
    if kill -0 "$pid" 2>/dev/null; then alive=yes; fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -z "$size" ] || [ "$alive" != yes ]; then
        echo "no Vell window appeared within a minute (process alive: $alive)"
        exit 1
    fi
    if [ "$width" -lt 1000 ]; then echo "window still too narrow after a minute: $size"; exit 1; fi
    echo "Standalone window: $size"
' sh "$app"
