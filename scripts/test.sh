#!/usr/bin/env bash
# Builds Sentrel with warnings as errors and runs every test (CTest), with no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${SENTREL_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENTREL_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
