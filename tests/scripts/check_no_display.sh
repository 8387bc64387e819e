#!/usr/bin/env bash
# The start scripts say plainly when the program has no display to open its
# window on, and pass the failure on.
#
#     check_no_display.sh REPO PATH/TO/morvanel
set -uo pipefail
repo=$1 program=$2

failures=0
expect() {  # expect NAME MESSAGE COMMAND...
    local name=$1 message=$2 output status
    shift 2
    output=$("$@" 2>&1)
    status=$?
    if [ "$status" -eq 0 ] || ! grep -qF "$message" <<<"$output"; then
        echo "FAIL $name: status $status, output:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

unused=200
while [ -e "/tmp/.X11-unix/X$unused" ]; do unused=$((unused + 1)); done

# shellcheck disable=SC2016  # the inner shell expands $0 and $1
expect "no display set" "Morvanel needs a display, and none is set" \
    env -u DISPLAY -u WAYLAND_DISPLAY bash -c 'source "$0"; run_desktop_program "$1"' \
    "$repo/scripts/lib/common.sh" "$program"
# shellcheck disable=SC2016
expect "display not running" "Morvanel could not open a window on the display ':$unused'" \
    env -u WAYLAND_DISPLAY DISPLAY=":$unused" QT_QPA_PLATFORM=xcb \
    bash -c 'ulimit -c 0; source "$0"; run_desktop_program "$1"' \
    "$repo/scripts/lib/common.sh" "$program"
exit $((failures > 0))
