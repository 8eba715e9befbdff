#!/usr/bin/env bash
# Installs what is missing (Debian, as root), builds everything and runs every
# test: the native tests of the engine on the simulated desktop, then the real
# Volleytapper.exe under Wine and Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/install-deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target all release
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native -j "$(nproc)" --timeout 900
