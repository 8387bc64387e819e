#!/usr/bin/env bash
# The program and its start scripts say plainly when there is no display to open
# the window on, or the one named does not answer, and end with status 1; the
# scripts say so before they install or build anything when none is set.
#
#     check_no_display.sh REPO PATH/TO/morvanel
set -uo pipefail
repo=$1 program=$2

failures=0
expect() {  # expect NAME STATUS MESSAGE COMMAND...: STATUS "nonzero" is any but 0
    local name=$1 expected=$2 message=$3 output status
    shift 3
    output=$("$@" 2>&1)
    status=$?
    if { [ "$expected" = nonzero ] && [ "$status" -eq 0 ]; } \
        || { [ "$expected" != nonzero ] && [ "$status" -ne "$expected" ]; } \
        || ! grep -qF "$message" <<<"$output"; then
        echo "FAIL $name: status $status (expected $expected), output:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

unused=200
while [ -e "/tmp/.X11-unix/X$unused" ]; do unused=$((unused + 1)); done
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
message="Morvanel needs a display, and none is set"

# The program itself, before Qt would abort. (Only without any display and
# platform: with one, the program would go on to open its serial port.)
expect "program, no display set" 1 "$message" "${no_display[@]}" bash -c 'ulimit -c 0; exec "$0"' "$program"
expect "program, only X11 and Wayland asked for" 1 "$message" \
    "${no_display[@]}" QT_QPA_PLATFORM='wayland;xcb' bash -c 'ulimit -c 0; exec "$0"' "$program"

# shellcheck disable=SC2016  # the inner shell expands $0 and $1
expect "run_desktop_program, no display set" 1 "$message" \
    "${no_display[@]}" bash -c 'source "$0"; run_desktop_program "$1"' \
    "$repo/scripts/lib/common.sh" "$program"
# A display that is named but does not answer: the program asks it before Qt
# starts, so it explains with status 1 rather than Qt's abort (134).
not_answering="Morvanel cannot open its window: the X server of DISPLAY=:$unused does not answer"
expect "program, DISPLAY naming no server" 1 "$not_answering" \
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$unused" bash -c 'ulimit -c 0; exec "$0"' "$program"
expect "program, DISPLAY naming no server, xcb asked for" 1 "$not_answering" \
    env -u WAYLAND_DISPLAY DISPLAY=":$unused" QT_QPA_PLATFORM=xcb bash -c 'ulimit -c 0; exec "$0"' "$program"
# shellcheck disable=SC2016
expect "run_desktop_program, display not running" 1 "$not_answering" \
    env -u WAYLAND_DISPLAY DISPLAY=":$unused" QT_QPA_PLATFORM=xcb \
    bash -c 'ulimit -c 0; source "$0"; run_desktop_program "$1"' \
    "$repo/scripts/lib/common.sh" "$program"

# scripts/run and scripts/demo stop before anything is installed or built: every
# tool they would use first is a stand-in that records being called.
mkdir -p "$work/bin"
for tool in dpkg-query apt-get sudo cmake make python3 unshare; do
    printf '#!/bin/sh\necho %s >>"%s/called"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done
for script in run demo; do
    rm -f "$work/called"
    expect "scripts/$script, no display set" 1 "$message" \
        "${no_display[@]}" PATH="$work/bin:$PATH" bash "$repo/scripts/$script"
    if [ -e "$work/called" ]; then
        echo "FAIL scripts/$script went on without a display: it called $(tr '\n' ' ' <"$work/called")"
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
