#!/usr/bin/env bash
# Shared by scripts/windows, scripts/test and scripts/bench: the Windows build of
# Morvanel, cross-compiled with Debian's mingw-w64 compilers against a Qt built
# for mingw, and the folder and zip it is shipped as. Source common.sh first.

MORVANEL_WINDOWS_BUILD="$MORVANEL_ROOT/build-windows"
MORVANEL_WINDOWS_NAME="Morvanel-1.00-win64"
MORVANEL_WINDOWS_FOLDER="$MORVANEL_WINDOWS_BUILD/$MORVANEL_WINDOWS_NAME"
MORVANEL_WINDOWS_ZIP="$MORVANEL_WINDOWS_BUILD/$MORVANEL_WINDOWS_NAME.zip"
MORVANEL_WINDOWS_SETUP="$MORVANEL_WINDOWS_BUILD/Morvanel-1.00-setup.exe"

# Cross-building: the compilers, windres, and Debian's own Qt, whose moc, rcc,
# uic and lrelease the build runs; libqt6core6's copyright file holds Qt's licences.
MORVANEL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev cmake ninja-build
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev libqt6core6 base-files zip
    xz-utils util-linux nsis)
# Running and checking it: wine and the end-to-end test's tools.
MORVANEL_WINE_PACKAGES=(wine wine64 python3-pefile xvfb xdotool xclip libx11-6 util-linux)

# Where Qt for mingw is kept between runs, outside the tree.
MORVANEL_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/morvanel"

# windows_qt: prints the folder of Qt built for mingw, getting it first if the
# cache lacks it. From MORVANEL_QT_MINGW_ARCHIVE when that is set (a .tar.xz
# holding qt6-mingw/, checked against the .sha256 file beside it); otherwise
# built from Debian's source package qt6-base (14 min on 15 cores, 47 on 2).
windows_qt() {
    local qt="$MORVANEL_CACHE/qt6-mingw" lock
    mkdir -p "$MORVANEL_CACHE"
    exec {lock}>"$MORVANEL_CACHE/qt6-mingw.lock"
    flock "$lock"
    if [ -n "${MORVANEL_QT_MINGW_ARCHIVE:-}" ]; then
        _windows_qt_from_archive "$qt" "$MORVANEL_QT_MINGW_ARCHIVE" >&2 || { exec {lock}>&-; return 1; }
    elif [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
        _windows_qt_from_source "$qt" >&2 || { exec {lock}>&-; return 1; }
    fi
    if [ ! -d "$qt/licenses" ]; then
        _windows_qt_licenses_from_debian "$qt/licenses" >&2 || { exec {lock}>&-; return 1; }
    fi
    exec {lock}>&-
    echo "$qt"
}

_windows_qt_from_archive() {
    local qt=$1 archive=$2 sums="$2.sha256" expected actual scratch
    [ -f "$archive" ] || { echo "MORVANEL_QT_MINGW_ARCHIVE: $archive does not exist" >&2; return 1; }
    [ -f "$sums" ] || { echo "No checksum $sums beside $archive" >&2; return 1; }
    expected=$(awk 'NR == 1 { print $1 }' "$sums")
    actual=$(sha256sum "$archive" | awk '{ print $1 }')
    if [ "$expected" != "$actual" ]; then
        echo "$archive does not match its checksum: $actual, expected $expected" >&2
        return 1
    fi
    [ "$(cat "$qt/.morvanel-origin" 2>/dev/null)" = "archive $actual" ] && return 0
    echo "Unpacking Qt for mingw from $archive" >&2
    scratch=$(mktemp -d "$MORVANEL_CACHE/qt6-unpack.XXXXXX")
    tar -xJf "$archive" -C "$scratch" || { rm -rf "$scratch"; return 1; }
    if [ ! -f "$scratch/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ]; then
        echo "$archive does not hold qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" >&2
        rm -rf "$scratch"
        return 1
    fi
    echo "archive $actual" >"$scratch/qt6-mingw/.morvanel-origin"
    rm -rf "$qt"
    mv "$scratch/qt6-mingw" "$qt" && rm -rf "$scratch"
}

# The Qt of the prebuilt archive is Debian's qt6-base, the same source as the
# installed libqt6core6, whose copyright file lists every licence in it.
_windows_qt_licenses_from_debian() {
    local licenses=$1 copyright=/usr/share/doc/libqt6core6/copyright
    [ -f "$copyright" ] || { echo "No $copyright to take Qt's licences from (install libqt6core6)" >&2; return 1; }
    rm -rf "$licenses.tmp"
    mkdir -p "$licenses.tmp" && cp "$copyright" "$licenses.tmp/copyright.txt" || return 1
    for text in LGPL-3 GPL-3 GPL-2; do
        cp "/usr/share/common-licenses/$text" "$licenses.tmp/$text.txt" || return 1
    done
    mv "$licenses.tmp" "$licenses"
}

# The same recipe as ../shared/toolchains/README.md: Qt Base of the installed
# qt6-base-dev's version (the host Qt must match), Release, what Morvanel and its
# tests use, the third-party libraries bundled.
_windows_qt_from_source() {
    local qt=$1 version work src multiarch log
    ensure_packages dpkg-dev "${MORVANEL_WINDOWS_PACKAGES[@]}" || return 1
    version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
    echo "Building Qt $version for mingw from Debian's source (14 min on 15 cores, 47 on 2)" >&2
    work=$(mktemp -d "$MORVANEL_CACHE/qt6-build.XXXXXX")
    log="$work/build.log"
    windows_qt_source "$version" "$work" || { rm -rf "$work" "$MORVANEL_CACHE/apt"; return 1; }
    rm -rf "$MORVANEL_CACHE/apt"
    src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    echo "Configuring and building Qt in $work (log: $log)" >&2
    if ! {
        cmake -G Ninja -S "$src" -B "$work/build" \
            -DCMAKE_TOOLCHAIN_FILE="$MORVANEL_ROOT/cmake/mingw-w64-x86_64.cmake" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/qt6-mingw" \
            -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
            -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DINPUT_opengl=no \
            -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
            -DFEATURE_testlib=ON -DFEATURE_tabletevent=OFF -DFEATURE_system_zlib=OFF \
            -DFEATURE_icu=OFF -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF \
            -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
            -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
            -DFEATURE_system_doubleconversion=OFF &&
        ninja -C "$work/build" -j "$(nproc)" &&
        ninja -C "$work/build" install
    } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "Building Qt failed; the source, the build and its log stay in $work" >&2
        return 1
    fi
    x86_64-w64-mingw32-strip --strip-unneeded "$work"/qt6-mingw/bin/*.dll \
        "$work"/qt6-mingw/plugins/*/*.dll || return 1
    # Qt's own licence texts and Debian's list of every licence in the source.
    mkdir -p "$work/qt6-mingw/licenses"
    find "$src" -maxdepth 1 -name 'LICENSE*' -type f -exec cp {} "$work/qt6-mingw/licenses/" \;
    if [ -d "$src/LICENSES" ]; then cp "$src"/LICENSES/* "$work/qt6-mingw/licenses/"; fi
    cp "$src/debian/copyright" "$work/qt6-mingw/licenses/copyright.txt" || return 1
    for text in LGPL-3 GPL-3 GPL-2; do
        cp "/usr/share/common-licenses/$text" "$work/qt6-mingw/licenses/$text.txt" || return 1
    done
    echo "source qt6-base $version" >"$work/qt6-mingw/.morvanel-origin"
    rm -rf "$qt"
    mv "$work/qt6-mingw" "$qt"
    rm -rf "$work"
}

# windows_qt_source VERSION DIR: unpacks Debian's source package qt6-base VERSION
# into DIR. The deb-src line for the mirror that serves qt6-base-dev goes into an
# apt configuration of the project's own under the cache, so the machine's
# sources and package lists stay as they are and no root is needed.
windows_qt_source() {
    local version=$1 dir=$2 apt="$MORVANEL_CACHE/apt" mirror
    # "500 http://deb.debian.org/debian bookworm/main amd64 Packages" under the
    # installed version of qt6-base-dev in its policy.
    mirror=$(apt-cache policy qt6-base-dev | awk '
        $1 == "***" { installed = 1; next }
        NF == 2 && $2 ~ /^[0-9]+$/ { installed = 0; next }
        installed && $2 ~ /:\/\// && $NF == "Packages" {
            split($3, where, "/"); print "deb-src", $2, where[1], where[2]; exit }')
    if [ -z "$mirror" ]; then
        echo "No configured mirror serves the installed qt6-base-dev (apt-cache policy qt6-base-dev)" >&2
        return 1
    fi
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
    echo "$mirror" >"$apt/sources.list"
    local options=(-o "Dir::Etc::SourceList=$apt/sources.list"
                   -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                   -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    [ "$(id -u)" -eq 0 ] && options+=(-o APT::Sandbox::User=root)
    echo "Fetching qt6-base $version's source from: $mirror" >&2
    apt-get "${options[@]}" -qq update &&
        (cd "$dir" && apt-get "${options[@]}" -q source --only-source "qt6-base=$version")
}

# build_windows [CMAKE_ARGUMENT...]: configures and builds the Windows program
# (and the floor window of the benchmarks) into build-windows/. The test programs
# are built only when asked for (-DBUILD_TESTING=ON); the tree keeps that choice.
build_windows() {
    local qt first=()
    qt=$(windows_qt) || return 1
    [ -f "$MORVANEL_WINDOWS_BUILD/CMakeCache.txt" ] || first=(-DBUILD_TESTING=OFF)
    cmake -G Ninja -S "$MORVANEL_ROOT" -B "$MORVANEL_WINDOWS_BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$MORVANEL_ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DMORVANEL_QT_MINGW="$qt" -DQT_HOST_PATH=/usr -DCMAKE_BUILD_TYPE=Release \
        -DMORVANEL_BENCHMARKS=ON "${first[@]}" "$@" &&
        cmake --build "$MORVANEL_WINDOWS_BUILD" --parallel "$(nproc)"
}

# make_windows_folder: the folder Morvanel.exe runs from, and its zip.
make_windows_folder() {
    rm -rf "$MORVANEL_WINDOWS_FOLDER" "$MORVANEL_WINDOWS_ZIP"
    cmake --install "$MORVANEL_WINDOWS_BUILD" --prefix "$MORVANEL_WINDOWS_FOLDER" --strip &&
        (cd "$MORVANEL_WINDOWS_BUILD" && zip -q -r -X "$MORVANEL_WINDOWS_NAME.zip" "$MORVANEL_WINDOWS_NAME")
}

# make_windows_setup: the setup program (packaging/windows/morvanel.nsi) that
# installs the folder, made with NSIS beside the zip. The folder's files are
# listed for it one by one, so that the uninstaller removes exactly those.
make_windows_setup() {
    local files="$MORVANEL_WINDOWS_BUILD/setup-files.nsh" size
    _windows_setup_files "$MORVANEL_WINDOWS_FOLDER" >"$files" || return 1
    size=$(du -sk "$MORVANEL_WINDOWS_FOLDER" | cut -f 1)
    rm -f "$MORVANEL_WINDOWS_SETUP"
    makensis -V2 -INPUTCHARSET UTF8 "-DFOLDER=$MORVANEL_WINDOWS_FOLDER" "-DFILES=$files" \
        "-DSIZE_KB=$size" "-DOUTFILE=$MORVANEL_WINDOWS_SETUP" \
        "$MORVANEL_ROOT/packaging/windows/morvanel.nsi"
}

# _windows_setup_files FOLDER: NSIS macros that install FOLDER's files into
# $INSTDIR, remove them again (deepest folders last, each only when empty),
# unpack what running Morvanel.exe needs (the exe and its DLLs) into the
# current output folder, for the setup to list the ports with, and insert the
# macro DO for each file, named relative to the folder (platforms\qwindows.dll),
# for the setup to check what it would write over.
_windows_setup_files() {
    local folder=$1 dir file windows
    ! find "$folder" -name '*[$"\`]*' | grep -q . ||
        { echo "$folder holds a name NSIS cannot take as it is" >&2; return 1; }
    echo '!macro MORVANEL_INSTALL_FILES'
    while IFS= read -r dir; do
        windows=${dir#.}
        echo "    SetOutPath \"\$INSTDIR${windows//\//\\}\""
        find "$folder/$dir" -mindepth 1 -maxdepth 1 -type f | LC_ALL=C sort |
            while IFS= read -r file; do echo "    File \"$file\""; done
    done < <(cd "$folder" && find . -type d | LC_ALL=C sort)
    echo '!macroend'
    echo '!macro MORVANEL_UNINSTALL_FILES'
    (cd "$folder" && find . -type f | LC_ALL=C sort) | while IFS= read -r file; do
        windows=${file#.}
        echo "    Delete \"\$INSTDIR${windows//\//\\}\""
    done
    (cd "$folder" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while IFS= read -r dir; do
        windows=${dir#.}
        echo "    RMDir \"\$INSTDIR${windows//\//\\}\""
    done
    echo '!macroend'
    echo '!macro MORVANEL_PROGRAM_FILES'
    find "$folder" -mindepth 1 -maxdepth 1 -type f \( -name '*.exe' -o -name '*.dll' \) |
        LC_ALL=C sort | while IFS= read -r file; do echo "    File \"$file\""; done
    echo '!macroend'
    echo '!macro MORVANEL_EACH_FILE DO'
    (cd "$folder" && find . -type f | LC_ALL=C sort) | while IFS= read -r file; do
        windows=${file#./}
        echo "    !insertmacro \${DO} \"${windows//\//\\}\""
    done
    echo '!macroend'
}
