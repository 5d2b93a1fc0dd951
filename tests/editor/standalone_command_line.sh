#!/bin/sh
# The Standalone app without a display: --help and --version print and end with status 0
# (the options the manual page lists), and a start without a usable display ends with one
# line naming the problem and status 1, never a crash and never a window.
# Usage: standalone_command_line.sh PATH_TO_STANDALONE VERSION MANUAL_PAGE
set -eu
app="$1"
version="$2"
manual="$3"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch"

fail() { echo "$*"; exit 1; }

# Runs the app without a display; sets status, out and err.
run()
{
    status=0
    env -u DISPLAY "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
    out=$(cat "$scratch/out")
    err=$(cat "$scratch/err")
}

run "$app" --version
[ "$status" -eq 0 ] || fail "--version: exit status $status"
[ "$out" = "vell $version" ] || fail "--version printed '$out'"
[ -z "$err" ] || fail "--version wrote to stderr: $err"

run "$app" --help
[ "$status" -eq 0 ] || fail "--help: exit status $status"
echo "$out" | head -1 | grep -qx "Usage: vell \[--help | --version\]" || fail "--help printed: $out"
# Every option the help lists is one the manual page documents, and the other way round.
help_options=$(echo "$out" | grep -oE -- "^  --[a-z]+" | tr -d ' ' | sort)
page_options=$(grep -A1 -x '\.TP' "$manual" | grep -oE '^\.B \\-\\-[a-z]+' | sed 's/^\.B //; s/\\//g' | sort)
[ -n "$help_options" ] && [ "$help_options" = "$page_options" ] \
    || fail "--help lists '$help_options', the manual page '$page_options'"

run "$app"
[ "$status" -eq 1 ] || fail "no DISPLAY: exit status $status (stderr: $err)"
[ "$(echo "$err" | wc -l)" -eq 1 ] || fail "no DISPLAY: expected one line, got: $err"
echo "$err" | grep -q "DISPLAY is not set" || fail "no DISPLAY: '$err' does not name the problem"

# A display that does not answer: a free display number, nothing listening on it.
status=0
DISPLAY=":$((20000 + $$ % 10000))" "$app" >"$scratch/out" 2>"$scratch/err" || status=$?
err=$(cat "$scratch/err")
[ "$status" -eq 1 ] || fail "unreachable display: exit status $status (stderr: $err)"
[ "$(echo "$err" | wc -l)" -eq 1 ] || fail "unreachable display: expected one line, got: $err"
echo "$err" | grep -q "cannot open the display" || fail "unreachable display: '$err' does not name the problem"

echo "Standalone: --version '$(env -u DISPLAY "$app" --version)', --help matches the manual page; without a display: '$(env -u DISPLAY "$app" 2>&1 || true)'"
