#!/usr/bin/env bash
# Shared by the scripts: install missing Debian packages, configure and build
# the project, and start it on a display.

MORVANEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
MORVANEL_BUILD="$MORVANEL_ROOT/build"

# Packages needed to build and start the program.
# fonts-noto-core draws the control pictures that stand for received control characters;
# libxcb1-dev lets the program ask the X server whether it answers before Qt starts.
MORVANEL_BUILD_PACKAGES=(cmake make g++ qt6-base-dev libxcb1-dev fonts-dejavu-core fonts-noto-core)

# ensure_packages PACKAGE...: installs those not yet installed, through sudo when not root.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "Installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build_project [CMAKE_ARGUMENT...]: configures and builds into build/.
build_project() {
    build_tree "$MORVANEL_BUILD" "$@"
}

# build_tree DIR [CMAKE_ARGUMENT...]: configures and builds into DIR.
build_tree() {
    local dir=$1
    shift
    cmake -S "$MORVANEL_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}

# require_display: says plainly, and returns 1, when there is no display to open
# a window on: neither DISPLAY nor WAYLAND_DISPLAY is set, and QT_QPA_PLATFORM
# names no platform but X11 (xcb) or Wayland. The program checks the same.
require_display() {
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        return 0
    fi
    local platforms platform
    IFS=';' read -ra platforms <<<"${QT_QPA_PLATFORM:-}"
    for platform in "${platforms[@]}"; do
        platform=${platform%%:*}
        [[ $platform == xcb || $platform == wayland* ]] || return 0
    done
    echo "Morvanel needs a display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
    echo "Run it in a graphical session, over 'ssh -X', or under xvfb-run." >&2
    return 1
}

# run_desktop_program COMMAND...: runs a command that opens a window, and says
# plainly when there is no display to open it on. Returns the command's status.
run_desktop_program() {
    require_display || return 1
    local log status=0 errors tee_pid
    log=$(mktemp)
    # The program's errors go to the terminal as they come, and to the log.
    exec {errors}> >(tee "$log" >&2)
    tee_pid=$!
    "$@" 2>&"$errors" || status=$?
    exec {errors}>&-
    wait "$tee_pid" || true
    if [ "$status" -ne 0 ] && grep -qE 'could not connect to display|no Qt platform plugin could be initialized' "$log"; then
        echo "Morvanel could not open a window on the display '${WAYLAND_DISPLAY:-${DISPLAY:-}}'." >&2
        echo "Check that the display is running and that you may use it (xhost, XAUTHORITY)." >&2
    fi
    rm -f "$log"
    return "$status"
}
