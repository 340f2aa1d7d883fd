# Sourced by run.sh and test.sh: installs what is missing, then builds Release into build/.
# Usage: quibbo_prepare [extra Debian packages...]

quibbo_apt_install() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
}

# qt6-translations-l10n: Qt's own buttons and dialogs in Japanese. ccache: rebuilds, and
# builds in a fresh clone of the same tree, take seconds instead of minutes; paths count from
# the tree's root, so clones share what was compiled.
quibbo_prepare() {
    quibbo_install "$@" && quibbo_build
}

# The Debian packages the build needs and those named, and ccache's settings.
quibbo_install() {
    # qt6-websockets-dev: the browser's front door (--web). emscripten: the
    # browser page's rasteriser is compiled with it; its test runs it under the node it brings.
    # libpng-dev, zlib1g-dev: the server's saved picture. help2man: the manual pages are made
    # from the programs' --help while building. libsystemd-dev: quibbo-server tells systemd when
    # it is ready and beats its watchdog. libavcodec-dev, libavformat-dev, libswscale-dev,
    # libavutil-dev: quibbo-server --timelapse writes WebM and MP4 videos through them. One
    # call, so a fresh machine reads the package lists once.
    quibbo_apt_install cmake make g++ ccache qt6-base-dev qt6-translations-l10n \
        qt6-websockets-dev emscripten libpng-dev zlib1g-dev help2man libsystemd-dev \
        libavcodec-dev libavformat-dev libswscale-dev libavutil-dev "$@" ||
        return 1
    if command -v ccache >/dev/null; then
        export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$QUIBBO_ROOT" CCACHE_NOHASHDIR=1
        # The precompiled headers: without these ccache compiles them and their users uncached.
        export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    fi
}

# Release into build/.
quibbo_build() {
    cmake -S "$QUIBBO_ROOT" -B "$QUIBBO_ROOT/build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
        cmake --build "$QUIBBO_ROOT/build" --parallel "$(nproc)"
}
