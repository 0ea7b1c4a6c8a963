#!/usr/bin/env bash
# Usage: scripts/fuzz.sh SECONDS [TARGET...]
# Builds the fuzz targets of tests/fuzz with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (tree build-fuzz) and runs each target (all of them when none is named) for SECONDS. FUZZ_JOBS targets run at
# a time (default 1). Inputs that add coverage go to build-fuzz/corpus/<target>/, findings (crash-*, leak-*,
# timeout-*, oom-*) to build-fuzz/findings/<target>/, each target's output to build-fuzz/logs/<target>.log.
# Exits non-zero when a target found something. Keep a fixed finding in tests/fuzz/regressions/<target>/.
set -euo pipefail
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
cd "$(dirname "$0")/.."
build=${SENTREL_FUZZ_BUILD_DIR:-build-fuzz}
all=(packet_decrypt status_line syslog_message settings_file rule_exchange channel_names stored_password update_page)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
jobs=${FUZZ_JOBS:-1}

command -v clang++ >/dev/null || { echo "clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENTREL_FUZZ=ON \
    -DSENTREL_SANITIZE=address,undefined -DSENTREL_BUILD_TESTS=OFF -DSENTREL_BUILD_BENCH=OFF >/dev/null
if ! cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    exit 1
fi

run() {
    local t=$1
    mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
    local inputs=("tests/fuzz/corpus/$t")
    [ -d "tests/fuzz/regressions/$t" ] && inputs+=("tests/fuzz/regressions/$t")
    local rc=0
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=4096 \
        -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "${inputs[@]}" >"$build/logs/$t.log" 2>&1 || rc=$?
    local last runs
    last=$(grep -E '^#[0-9]+' "$build/logs/$t.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$build/logs/$t.log" | grep -oE '[0-9]+$' || true)
    echo "$t: exit $rc, executions ${runs:-?}, ${last:-no coverage line}"
    return $rc
}

failed=0
pids=()
names=()
for t in "${targets[@]}"; do
    run "$t" &
    pids+=($!)
    names+=("$t")
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || { failed=1; echo "finding in ${names[0]}: see $build/logs/${names[0]}.log"; }
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { failed=1; echo "finding in ${names[$i]}: see $build/logs/${names[$i]}.log"; }
done
exit $failed
