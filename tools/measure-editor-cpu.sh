#!/bin/sh
# Measures the CPU share of one core that the Standalone app takes with its editor idle (no
# input, no audio device), under a virtual display: with the window open and the pointer
# resting on a bare part of its panel, open with the pointer beside it (the user working
# elsewhere), then minimised, each over SECONDS (30 by default) of the process's own CPU time
# after a settle (12 s for the first, which would otherwise still hold the app's start-up,
# 3 s for the others). The virtual display has no window manager, so the window is minimised the
# way one does it: marked iconic (WM_STATE) and unmapped, by a small X program built here
# (which also names WM_STATE on the display before the app starts, as a window manager has,
# and moves the pointer).
# Usage: measure-editor-cpu.sh [PATH_TO_STANDALONE] [SECONDS]
set -eu
app="${1:-build/Vell_artefacts/Release/Standalone/Vell}"
seconds="${2:-30}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cat > "$scratch/xwin.c" <<'C'
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>
/* xwin: only names WM_STATE on the display, as a window manager would have before any
   application starts (the framework looks the name up once, at start-up).
   xwin iconify WINDOW: what a window manager does when the user minimises the window.
   xwin pointer X Y: moves the pointer there. */
int main (int argc, char** argv)
{
    Display* d = XOpenDisplay (NULL);
    if (d == NULL) return 1;
    Atom state = XInternAtom (d, "WM_STATE", False);
    if (argc == 3)
    {
        Window w = (Window) strtoul (argv[2], NULL, 0);
        long data[2] = { IconicState, None };
        XChangeProperty (d, w, state, state, 32, PropModeReplace, (unsigned char*) data, 2);
        XUnmapWindow (d, w);
    }
    else if (argc == 4)
        XWarpPointer (d, None, DefaultRootWindow (d), 0, 0, 0, 0, atoi (argv[2]), atoi (argv[3]));
    XCloseDisplay (d);
    return 0;
}
C
cc -o "$scratch/xwin" "$scratch/xwin.c" -lX11

mkdir "$scratch/home"
# -noreset: the display keeps the name WM_STATE after the helper disconnects.
HOME="$scratch/home" xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" sh -c '
    app="$1" seconds="$2" xwin="$3"
    "$xwin"
    "$app" >/dev/null 2>&1 &
    pid=$!
    # The window, once it has the editor'"'"'s size (bounded wait).
    window=""
    tries=0
    while [ -z "$window" ] && [ "$tries" -lt 300 ]; do
        window=$(xwininfo -root -tree 2>/dev/null | grep "\"Vell\"" | grep -E " 1[0-9]{3}x[0-9]+[+-]" | awk "{ print \$1 }" | head -1)
        tries=$((tries + 1))
        sleep 0.2
    done
    [ -n "$window" ] || { echo "no Vell window"; kill $pid; exit 1; }
    hz=$(getconf CLK_TCK)
    ticks() { awk "{ print \$14 + \$15 }" /proc/$pid/stat; }
    share() { echo "$1 $2 $hz" | awk "{ printf \"%.2f\", (\$2 - \$1) * 100 / \$3 / $seconds }"; }
    # A bare part of the panel (left of the name plate, where no control offers a tip), and a
    # corner of the screen that the window does not cover.
    geometry=$(xwininfo -id "$window" | awk "/Absolute upper-left X/ { x = \$4 } /Absolute upper-left Y/ { y = \$4 } /Width/ { w = \$2 } /Height/ { h = \$2 } END { print x + int(w / 4), y + int(h / 5), (x > 10 ? 2 : 1917), (y > 10 ? 2 : 1077) }")
    set -- $geometry
    "$xwin" pointer "$1" "$2"
    sleep 12
    start=$(ticks); sleep "$seconds"; end=$(ticks)
    echo "open, idle, pointer on panel: $(share $start $end) % of one core over $seconds s"
    "$xwin" pointer "$3" "$4"
    sleep 3
    start=$(ticks); sleep "$seconds"; end=$(ticks)
    echo "open, idle, pointer beside:  $(share $start $end) % of one core over $seconds s"
    "$xwin" iconify "$window"
    sleep 3
    start=$(ticks); sleep "$seconds"; end=$(ticks)
    echo "minimised, idle:            $(share $start $end) % of one core over $seconds s"
    kill $pid; wait $pid 2>/dev/null || true
' sh "$app" "$seconds" "$scratch/xwin"
