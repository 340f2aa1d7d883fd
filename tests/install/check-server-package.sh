#!/usr/bin/env bash
# Usage: check-server-package.sh QUIBBO_SERVER_DEB
# The server package as a host meets it: its unit passes systemd-analyze verify, its maintainer
# scripts and conffile are in place, and (as root, where the package is not installed already)
# it installs, is removed and purged cleanly without systemd running: a remove keeps the
# options and the room's state, a purge takes both.
set -eu
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# dpkg, waiting (at most ten minutes) while another package tool on the machine holds its lock.
dpkg_waiting() {
    local tries=0
    until dpkg "$@" >"$work/dpkg.try" 2>&1; do
        if ! grep -q "lock" "$work/dpkg.try" || [ "$tries" -ge 120 ]; then
            cat "$work/dpkg.try"
            return 1
        fi
        tries=$((tries + 1))
        sleep 5
    done
    cat "$work/dpkg.try"
}

dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/default/quibbo-server "$work/control/conffiles" 2>/dev/null ||
    fail "/etc/default/quibbo-server is not a conffile"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "no executable $script"
    sh -n "$work/control/$script" || fail "$script is not valid sh"
done

dpkg-deb -x "$deb" "$work/root"
unit=$work/root/usr/lib/systemd/system/quibbo-server.service
grep -qx 'Type=notify' "$unit" || fail "the unit is not Type=notify"
if command -v systemd-analyze >/dev/null; then
    # A copy whose ExecStart names the package's own program, which verify checks exists.
    mkdir -p "$work/unit"
    sed "s|/usr/bin/quibbo-server|$work/root/usr/bin/quibbo-server|" "$unit" \
        >"$work/unit/quibbo-server.service"
    if ! systemd-analyze verify "$work/unit/quibbo-server.service" >"$work/verify.log" 2>&1 ||
        [ -s "$work/verify.log" ]; then
        cat "$work/verify.log"
        fail "systemd-analyze verify"
    fi
else
    echo "SKIPPED: systemd-analyze (not installed)"
fi

if [ "$(id -u)" -ne 0 ] || dpkg-query -W quibbo-server >/dev/null 2>&1; then
    echo "SKIPPED: installing the package (not root, or quibbo-server is installed already)"
else
    state=/var/lib/quibbo
    [ -e "$state" ] && fail "$state exists before the package is installed"
    dpkg_waiting -i "$deb" >"$work/dpkg.log" 2>&1 || {
        cat "$work/dpkg.log"
        fail "dpkg -i"
    }
    [ -x /usr/bin/quibbo-server ] || fail "installed: no /usr/bin/quibbo-server"
    [ -f /etc/default/quibbo-server ] || fail "installed: no /etc/default/quibbo-server"
    env -u DISPLAY -u QT_QPA_PLATFORM /usr/bin/quibbo-server --version >/dev/null ||
        fail "installed: quibbo-server --version"
    # What a running service would have left: the room's state.
    mkdir -p "$state" && echo room >"$state/marker"
    dpkg_waiting -r quibbo-server >>"$work/dpkg.log" 2>&1 || fail "dpkg -r"
    [ ! -e /usr/bin/quibbo-server ] || fail "removed: /usr/bin/quibbo-server is still there"
    [ -f /etc/default/quibbo-server ] || fail "removed: the options went before the purge"
    [ -f "$state/marker" ] || fail "removed: the room's state went before the purge"
    dpkg_waiting -P quibbo-server >>"$work/dpkg.log" 2>&1 || fail "dpkg -P"
    [ ! -e /etc/default/quibbo-server ] || fail "purged: /etc/default/quibbo-server is still there"
    [ ! -e "$state" ] || fail "purged: $state is still there"
    if [ "$failures" -gt 0 ]; then
        cat "$work/dpkg.log"
        rm -rf "$state"
        dpkg -P quibbo-server >/dev/null 2>&1 || true
    fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "server package: unit, scripts and life cycle fine"
