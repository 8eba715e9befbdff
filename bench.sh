#!/usr/bin/env bash
# Builds what it needs (installing missing Debian packages, as root), prints
# the benchmark table (Volleytapper.exe under Wine beside a peer, and the
# engine's per-event cost) and draws the click periods into docs/periods.png.
# Takes about five minutes; pass --presses N for a shorter or longer run, and
# --plot PNG to draw elsewhere.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/install-deps.sh
# The picture needs matplotlib; only the benchmark does.
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" procps python3-matplotlib

cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native --target engine_bench >/dev/null
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(wine --version)"
/usr/bin/python3 tests/bench/bench.py --native-bench build/native/tests/engine_bench --plot docs/periods.png "$@"
