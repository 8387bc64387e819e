#!/usr/bin/env bash
# Shared by scripts/demo and scripts/screenshot: the program against the
# simulated device, with no hardware and no root.

# run_demo BUILD_DIR [SIM_DEVICE_OPTION...] [-- PROGRAM_OPTION...]: starts
# tools/sim_device, then the program (with the options after --) with the
# device's pseudo-terminal standing in for /dev/ttyS0 in a private user and
# mount namespace; stops the device when the program ends. Returns the
# program's exit status.
run_demo() {
    local build=$1
    shift
    local sim_options=() program_options=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        sim_options+=("$1")
        shift
    done
    [ $# -eq 0 ] || { shift; program_options=("$@"); }
    set -- "${sim_options[@]}"
    local sim="$build/tools/sim_device/sim_device" program="$build/morvanel"
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    local state
    state=$(mktemp -d)
    "$sim" "$@" >"$state/path" &
    local sim_pid=$!
    # shellcheck disable=SC2064  # expand now: the trap runs after locals are gone
    trap "kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; rm -rf '$state'" EXIT

    local tries=50
    until [ -s "$state/path" ] || [ "$tries" -eq 0 ] || ! kill -0 "$sim_pid" 2>/dev/null; do
        sleep 0.1
        tries=$((tries - 1))
    done
    local device
    device=$(head -n 1 "$state/path")
    if [ -z "$device" ]; then
        echo "The simulated device did not start." >&2
        return 1
    fi
    # Without a session's runtime folder Qt would pick one named after the
    # namespace's root user, which is not this user's.
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        mkdir -m 700 "$state/runtime"
        export XDG_RUNTIME_DIR="$state/runtime"
    fi
    echo "Simulated device on $device, standing in for /dev/ttyS0. Close the window to stop." >&2
    local status=0
    run_desktop_program python3 "$root/tools/with_serial_port.py" "$device" "$program" "${program_options[@]}" || status=$?
    return "$status"
}
