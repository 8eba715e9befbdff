#!/usr/bin/env bash
# Installs what is missing (Debian, as root), builds Volleytapper.exe and its
# readme, and starts it under Wine in a prefix of its own, build/wine (made on
# the first run; the user's own prefix is left alone). Without a display it
# opens one with Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/install-deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"

cmake --preset win32 >/dev/null
cmake --build --preset win32
if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:77
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    trap 'kill $!' EXIT
    echo "no display: Volleytapper runs on the virtual display $DISPLAY"
fi
scripts/wine-prefix.sh build/wine wine build/win32/Volleytapper.exe
