#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and runs every test with ctest.
set -eu
QUIBBO_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$QUIBBO_ROOT/scripts/prepare.sh"
quibbo_prepare
export QT_QPA_PLATFORM=offscreen
cd "$QUIBBO_ROOT/build"
ctest --output-on-failure --parallel "$(nproc)"
