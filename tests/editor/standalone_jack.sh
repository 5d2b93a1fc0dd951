#!/bin/sh
# The Standalone app plays through JACK: with a dummy JACK server of its own running, the app
# opens the JACK device, and clicks fed into its input come back out of it as reverb.
# Usage: standalone_jack.sh PATH_TO_STANDALONE
# Every wait is for a condition, bounded; only the recording itself takes a fixed stretch of
# the server's (dummy, clock-driven) time.
set -eu
app="$1"
scratch=$(mktemp -d)
export HOME="$scratch/home"
export JACK_DEFAULT_SERVER="vell-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME/.config"

# Each background job runs in a process group of its own (setsid), and the cleanup ends the
# whole group: xvfb-run ended alone leaves its Xvfb server running. The groups end in the
# reverse order of their start, each before the next: a JACK server ended while its clients
# are still connected leaves its entry in the machine's JACK registry, which holds eight, and
# the ninth run would find no room.
pids=""
cleanup()
{
    for pid in $pids; do
        kill -TERM "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# The app's audio settings: the JACK device, input not muted.
cat > "$HOME/.config/Vell.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML

wait_for()
{
    what="$1"; shift
    deadline=$(( $(date +%s) + 60 ))
    until "$@" >/dev/null 2>&1; do
        if [ "$(date +%s)" -ge "$deadline" ]; then echo "gave up waiting for $what"; exit 1; fi
        sleep 0.2
    done
}

setsid jackd --no-realtime -d dummy -r 48000 -p 256 >"$scratch/jackd.log" 2>&1 &
pids="$! $pids"
wait_for "the JACK server" jack_lsp

setsid xvfb-run -a "$app" >"$scratch/app.log" 2>&1 &
pids="$! $pids"
wait_for "the app's JACK ports" sh -c 'jack_lsp | grep -qx "Vell:in_1" && jack_lsp | grep -qx "Vell:out_1"'

setsid jack_metro --bpm 240 --frequency 880 --amplitude 0.5 --duration 20 --name clicks >"$scratch/metro.log" 2>&1 &
pids="$! $pids"
wait_for "the click source" sh -c 'jack_lsp | grep -q "^clicks:"'
jack_connect "$(jack_lsp | grep '^clicks:' | head -1)" Vell:in_1

jack_rec -f "$scratch/out.wav" -d 2 Vell:out_1 >"$scratch/rec.log" 2>&1
bytes=$(tail -c +4097 "$scratch/out.wav" | tr -d '\000' | wc -c)
echo "JACK: Vell:in_1/out_1 registered; $bytes non-zero bytes recorded from Vell:out_1 in 2 s"
[ "$bytes" -gt 1000 ] || { echo "the app put out silence through JACK"; cat "$scratch/app.log"; exit 1; }
