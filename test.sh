#!/usr/bin/env bash
# Installs what is missing (Debian, as root), builds everything and runs every
# check: formatting and clang-tidy, the native tests of the engine on the
# simulated desktop (plain, under AddressSanitizer with UndefinedBehaviorSanitizer,
# and under ThreadSanitizer), then the real Volleytapper.exe under Wine and Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/install-deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# The cross build treats warnings as errors (-Wall -Wextra -Wpedantic).
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target all release
scripts/check-static.sh
# Every deliberate mistake of tests/mutants.py still finds the code it changes.
python3 tests/mutants.py --check

for preset in native-asan native-tsan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j "$(nproc)"
done

cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native -j "$(nproc)" --timeout 900
