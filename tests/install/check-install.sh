#!/usr/bin/env bash
# Usage: check-install.sh BUILD_DIR VERSION APP_ID HAS_SERVER HAS_UNIT HAS_VIDEO LIBDIR
# (HAS_* TRUE or FALSE; HAS_VIDEO: the timelapse's video module; LIBDIR: its library folder
# under the prefix)
# Installs BUILD_DIR into a temporary prefix and checks the files, validates the desktop entry
# and the AppStream metadata, then builds the Debian packages with cpack and checks their
# contents and dependencies, and lintian's verdict. Only the package checks are skipped, with
# a message, when the Debian tools are not installed.
set -eu
build=$1 version=$2 app=$3 server=$4 unit=$5 video=$6 libdir=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# --- Install into a temporary prefix --------------------------------------------------------
# Through DESTDIR, so what goes to an absolute place (/etc/default) lands in the tree too.
root=$work/root
prefix=$root$work/prefix
DESTDIR=$root cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || {
    cat "$work/install.log"
    exit 1
}
expected=(
    bin/quibbo
    "share/applications/$app.desktop"
    "share/metainfo/$app.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$app.svg"
    share/man/man1/quibbo.1.gz
    share/doc/quibbo/copyright
    share/doc/quibbo/changelog.Debian.gz
    share/lintian/overrides/quibbo
)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$app.png")
done
if [ "$server" = TRUE ]; then
    expected+=(bin/quibbo-server share/man/man1/quibbo-server.1.gz
        bin/quibbo-ctl share/man/man1/quibbo-ctl.1.gz
        share/doc/quibbo-server/copyright share/doc/quibbo-server/changelog.Debian.gz
        share/lintian/overrides/quibbo-server)
    if [ "$unit" = TRUE ]; then
        expected+=(lib/systemd/system/quibbo-server.service)
    fi
    if [ "$video" = TRUE ]; then
        expected+=("$libdir/quibbo/libquibbo-video.so" share/doc/quibbo-server-video/copyright
            share/doc/quibbo-server-video/changelog.Debian.gz)
    fi
fi
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/installed"
if ! diff -u "$work/expected" "$work/installed"; then
    fail "installed files differ from the expected list (- expected, + installed)"
fi
if [ "$server" = TRUE ] && [ "$unit" = TRUE ]; then
    [ -f "$root/etc/default/quibbo-server" ] || fail "no /etc/default/quibbo-server"
    grep -q '^#QUIBBO_SERVER_OPTS=' "$root/etc/default/quibbo-server" ||
        fail "/etc/default/quibbo-server does not show QUIBBO_SERVER_OPTS"
fi

[ -x "$prefix/bin/quibbo" ] || fail "bin/quibbo is not executable"
got=$("$prefix/bin/quibbo" --version) || fail "quibbo --version failed"
[ "$got" = "quibbo $version" ] || fail "quibbo --version printed '$got', not 'quibbo $version'"
if [ "$server" = TRUE ]; then
    got=$(env -u DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/quibbo-server" --version) ||
        fail "quibbo-server --version failed"
    [ "$got" = "quibbo-server $version" ] ||
        fail "quibbo-server --version printed '$got', not 'quibbo-server $version'"
    got=$(env -u DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/quibbo-ctl" --version) ||
        fail "quibbo-ctl --version failed"
    [ "$got" = "quibbo-ctl $version" ] ||
        fail "quibbo-ctl --version printed '$got', not 'quibbo-ctl $version'"
fi

# Every PNG has the size of the folder it is in (width and height from the IHDR chunk).
for size in "${sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app.png
    [ -f "$png" ] || continue
    read -r magic <<<"$(od -An -tx1 -N8 "$png" | tr -d ' ')"
    [ "$magic" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    read -r w0 w1 w2 w3 h0 h1 h2 h3 <<<"$(od -An -tu1 -j16 -N8 "$png")"
    width=$((w0 << 24 | w1 << 16 | w2 << 8 | w3))
    height=$((h0 << 24 | h1 << 16 | h2 << 8 | h3))
    [ "$width.$height" = "$size.$size" ] || fail "$png is ${width}x$height"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$app.svg" || fail "the SVG icon is no SVG"

# The desktop entry starts the installed program by name and names the installed icon.
desktop=$prefix/share/applications/$app.desktop
grep -qx 'Exec=quibbo' "$desktop" || fail "the desktop entry does not start quibbo"
grep -qx "Icon=$app" "$desktop" || fail "the desktop entry does not name the icon $app"
grep -q '^Name\[ja\]=' "$desktop" || fail "the desktop entry has no Japanese name"
grep -q '^Comment\[ja\]=' "$desktop" || fail "the desktop entry has no Japanese comment"
metainfo=$prefix/share/metainfo/$app.metainfo.xml
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release $version in the metainfo"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app.desktop"

# The manual pages are whole gzip files with the version in their title line.
for page in "$prefix"/share/man/man1/*.1.gz; do
    gzip -t "$page" || fail "$page is not a whole gzip file"
    gzip -dc "$page" | grep -m 1 '^\.TH ' | grep -q "Quibbo $version" || fail "$page lacks the version"
done
gzip -dc "$prefix/share/doc/quibbo/changelog.Debian.gz" | head -n 1 |
    grep -qF "quibbo ($version-1)" || fail "the changelog does not begin with $version-1"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$prefix/share/doc/quibbo/copyright" || fail "the copyright file is not machine-readable"

# --- Validators -----------------------------------------------------------------------------
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
    fail "desktop-file-validate not found (Debian package desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
else
    fail "appstreamcli not found (Debian package appstream)"
fi

# --- Debian packages ------------------------------------------------------------------------
if ! command -v dpkg-shlibdeps >/dev/null || ! command -v dpkg-deb >/dev/null; then
    echo "SKIPPED: the Debian packages (dpkg-shlibdeps or dpkg-deb missing: install dpkg-dev)"
else
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1 || {
        cat "$work/cpack.log"
        fail "cpack -G DEB"
    }
    arch=$(dpkg --print-architecture)
    packages=(quibbo)
    if [ "$server" = TRUE ]; then
        packages+=(quibbo-server)
    fi
    debs=()
    for package in "${packages[@]}"; do
        deb=$work/packages/${package}_$version-1_$arch.deb
        if [ ! -f "$deb" ]; then
            fail "no package $(basename "$deb")"
            continue
        fi
        debs+=("$deb")
        [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb names another package"
        [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "$deb has another version"
        depends=$(dpkg-deb -f "$deb" Depends)
        echo "$package depends on: $depends"
        case "$depends" in *libqt6core6*) ;; *) fail "$package: no libqt6core6 in '$depends'" ;; esac
        dpkg-deb -c "$deb" | awk '{print $6}' | grep -q "^\./usr/bin/$package\$" ||
            fail "$package does not hold /usr/bin/$package"
        dpkg-deb -c "$deb" | awk '{print $6}' | grep -q "^\./usr/share/doc/$package/copyright\$" ||
            fail "$package does not hold its copyright file"
    done
    depends=$(dpkg-deb -f "$work/packages/quibbo_$version-1_$arch.deb" Depends 2>/dev/null || true)
    for needed in libqt6widgets6 qt6-translations-l10n; do
        case "$depends" in *"$needed"*) ;; *) fail "quibbo does not depend on $needed" ;; esac
    done
    if [ "$server" = TRUE ]; then
        depends=$(dpkg-deb -f "$work/packages/quibbo-server_$version-1_$arch.deb" Depends || true)
        case "$depends" in
        *libqt6widgets* | *libqt6gui* | *libx11* | *libxcb* | *libegl* | *libgl1* | *fontconfig*)
            fail "quibbo-server pulls in Qt Gui, widgets or X: $depends"
            ;;
        esac
        case "$depends" in *libqt6network6*) ;; *) fail "quibbo-server does not depend on libqt6network6" ;; esac
        dpkg-deb -c "$work/packages/quibbo-server_$version-1_$arch.deb" | awk '{print $6}' |
            grep -q '^\./usr/bin/quibbo-ctl$' || fail "quibbo-server does not hold /usr/bin/quibbo-ctl"
        # Its state folder's picture goes through libpng.
        case "$depends" in *libpng16-16*) ;; *) fail "quibbo-server does not depend on libpng16-16" ;; esac
        # Nor does anything it depends on, however indirectly (where apt knows the packages).
        names=$(echo "$depends" | sed 's/([^)]*)//g; s/[,|]/ /g')
        # shellcheck disable=SC2086 # one argument per package name
        if closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
            --no-breaks --no-replaces --no-enhances $names 2>/dev/null | grep -v '^ ' | sort -u) &&
            [ -n "$closure" ]; then
            display=$(echo "$closure" | grep -E '^(libqt6gui|libx11|libxcb|libegl|libgl1|libfontconfig)' || true)
            [ -z "$display" ] || fail "quibbo-server pulls in display libraries: ${display//$'\n'/ }"
        fi
    fi
    if [ "$server" = TRUE ] && [ "$video" = TRUE ]; then
        # The video module alone, with FFmpeg's libraries: the server's package stays free of
        # them (checked above) and only suggests it.
        deb=$work/packages/quibbo-server-video_$version-1_$arch.deb
        if [ -f "$deb" ]; then
            depends=$(dpkg-deb -f "$deb" Depends)
            echo "quibbo-server-video depends on: $depends"
            case "$depends" in *libavcodec*) ;; *) fail "quibbo-server-video: no libavcodec in '$depends'" ;; esac
            case "$depends" in *"quibbo-server (= $version-1)"*) ;; *) fail "quibbo-server-video does not depend on its server" ;; esac
            dpkg-deb -c "$deb" | awk '{print $6}' | grep -q "/quibbo/libquibbo-video\.so\$" ||
                fail "quibbo-server-video does not hold libquibbo-video.so"
            suggests=$(dpkg-deb -f "$work/packages/quibbo-server_$version-1_$arch.deb" Suggests || true)
            case "$suggests" in *quibbo-server-video*) ;; *) fail "quibbo-server does not suggest quibbo-server-video" ;; esac
        else
            fail "no package $(basename "$deb")"
        fi
    fi
    if [ "$server" = TRUE ] && [ "$unit" = TRUE ] && [ ${#debs[@]} -eq 2 ]; then
        "$(dirname "$0")/check-server-package.sh" "${debs[1]}" || fail "the server package's life cycle"
    fi
    if command -v lintian >/dev/null; then
        if [ ${#debs[@]} -gt 0 ]; then
            lintian --fail-on error --info "${debs[@]}" || fail "lintian reports errors"
        fi
    else
        echo "SKIPPED: lintian (not installed)"
    fi
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install and packages: all checks passed"
