#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and starts Quibbo with the given arguments.
set -eu
QUIBBO_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$QUIBBO_ROOT/scripts/prepare.sh"
quibbo_prepare fontconfig
# The captions are Japanese: without a font that has the glyphs they show as empty boxes.
if [ -z "$(fc-list :lang=ja 2>/dev/null)" ]; then
    quibbo_apt_install fonts-ipafont-gothic
fi
exec "$QUIBBO_ROOT/build/quibbo" "$@"
