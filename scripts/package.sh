#!/usr/bin/env bash
# Builds the Debian package: a Release build without tests and benchmarks in build-package/, then
# cpack -G DEB there. Prints the path of sentrel_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${SENTREL_PACKAGE_DIR:-build-package}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSENTREL_BUILD_TESTS=OFF -DSENTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target sentrel sentrel_data
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/sentrel_*.deb
