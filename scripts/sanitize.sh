#!/usr/bin/env bash
# Builds Sentrel with AddressSanitizer and UndefinedBehaviorSanitizer in a tree of its own (build-sanitize,
# without the benchmarks) and runs every test under them, with no display needed. Any report fails the run;
# leaks inside Qt, fontconfig and the graphics stack are suppressed (scripts/lsan-suppressions.txt), none
# in our code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${SENTREL_SANITIZE_BUILD_DIR:-build-sanitize}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENTREL_WERROR=ON \
    -DSENTREL_SANITIZE=address,undefined -DSENTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
