#!/usr/bin/env bash
# End to end with a real Prometheus: starts the monitor server simulator, a headless Sentrel connected to it with
# its metrics on a free port, and Debian's Prometheus with a throwaway data folder scraping it every second, all
# on 127.0.0.1; then asks Prometheus's query API until up == 1 for the Sentrel target and a sentrel_ line counter
# is above zero, and has promtool check the program's /metrics as served. Prints what Prometheus answered; exit
# code 0 when all hold within the wait, 1 otherwise.
#
#     ./scripts/prometheus-check.sh            # builds what it needs in build/ first
#     SENTREL_BUILD_DIR=build-rel ./scripts/prometheus-check.sh
#     ./scripts/prometheus-check.sh --no-build # uses the build folder as it is (the tests do)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SENTREL_BUILD_DIR:-build}
if [[ "${1:-}" != --no-build ]]; then
    bash scripts/deps.sh
    [[ -f "$build/CMakeCache.txt" ]] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$(nproc)" --target sentrel monitor-sim
fi
for program in prometheus promtool; do
    command -v "$program" >/dev/null || { echo "FAIL: $program is missing (Debian package prometheus)" >&2; exit 1; }
done

work=$(mktemp -d -t sentrel-prometheus.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for a line of FILE matching the sed expression and prints its capture.
wait_for() {
    local file=$1 expr=$2 value=
    for _ in $(seq 100); do
        value=$(sed -n "$expr" "$file" 2>/dev/null | head -n 1)
        [[ -n "$value" ]] && { echo "$value"; return 0; }
        sleep 0.1
    done
    return 1
}

# A free TCP port on 127.0.0.1 for Prometheus's own web interface (nothing answers on it).
free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

"$build/tools/monitor-sim/monitor-sim" --listen 127.0.0.1:0 --account mon:secret:4 --rate 20 >"$work/sim.out" &
pids+=($!)
sim_port=$(wait_for "$work/sim.out" 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p') || {
    echo "FAIL: monitor-sim did not start" >&2
    exit 1
}

# The stored password is "secret" encrypted with the key "mon" (the monitor user), as the settings dialog stores it.
config=$work/config
mkdir -m 700 "$config"
sed 's/$/\r/' >"$config/config.xml" <<XML
<?xml version="1.0" encoding="Windows-1252" standalone="no"?>
<Configuration>
  <ConsolePerConnection>TRUE</ConsolePerConnection>
  <LogToFile>TRUE</LogToFile>
  <LogToFilePath>$work/logs/</LogToFilePath>
  <Connections>
    <Connection0>
      <Active>TRUE</Active>
      <Name>north</Name>
      <Host>127.0.0.1</Host>
      <MonitorPort>$sim_port</MonitorPort>
      <MonitorUser>mon</MonitorUser>
      <MonitorPass>K1vu1aIJprCluf32dUn6U+LALBWcLRalQQwREIypW3C9e2+Y7AVlq+how0Y=</MonitorPass>
      <MonitorCrypted>FALSE</MonitorCrypted>
    </Connection0>
    <Count>1</Count>
  </Connections>
</Configuration>
XML
mkdir -p "$work/logs"

HOME=$work "$build/src/sentrel" --headless --config-dir "$config" --metrics 127.0.0.1:0 2>"$work/sentrel.err" &
pids+=($!)
metrics=$(wait_for "$work/sentrel.err" 's|.*metrics at http://\([^/]*\)/metrics.*|\1|p') || {
    echo "FAIL: headless Sentrel did not say where its metrics are:" >&2
    cat "$work/sentrel.err" >&2
    exit 1
}
echo "headless Sentrel serves http://$metrics/metrics (monitor-sim at 127.0.0.1:$sim_port)"

web_port=$(free_port) || { echo "FAIL: no free port for Prometheus" >&2; exit 1; }
cat >"$work/prometheus.yml" <<YML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: sentrel
    static_configs:
      - targets: ['$metrics']
YML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$web_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)
echo "Prometheus at http://127.0.0.1:$web_port scrapes it every second"

# promtool prints "up{instance="...", job="sentrel"} => 1 @[...]" for each series of the answer.
query() { promtool query instant "http://127.0.0.1:$web_port" "$1" 2>/dev/null || true; }
up= lines=
for _ in $(seq 60); do
    up=$(query 'up{job="sentrel"}')
    lines=$(query 'sum(sentrel_lines_received_total{job="sentrel"})')
    if [[ "$up" == *"=> 1 @"* ]] && [[ "$lines" =~ "=> "[1-9][0-9]*" @" ]]; then
        echo "up:    $up"
        echo "lines: $lines"
        # the page as served, its HTTP head cut off, through promtool's linter: no complaint at all
        timeout 10 bash -c 'exec 3<>"/dev/tcp/${1%:*}/${1##*:}"
            printf "GET /metrics HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" "$1" >&3
            cat <&3' fetch "$metrics" >"$work/response.txt" || true
        sed '1,/^\r\{0,1\}$/d' "$work/response.txt" >"$work/metrics.txt"
        if ! grep -q '^sentrel_build_info' "$work/metrics.txt"; then
            echo "FAIL: /metrics did not answer the metrics:" >&2
            head -n 5 "$work/metrics.txt" >&2
            exit 1
        fi
        complaints=$(promtool check metrics <"$work/metrics.txt" 2>&1) || true
        if [[ -n "$complaints" ]]; then
            echo "FAIL: promtool check metrics complains about /metrics:" >&2
            echo "$complaints" >&2
            exit 1
        fi
        echo "promtool check metrics: no complaint ($(grep -vc '^#' "$work/metrics.txt") series)"
        echo "PASS: Prometheus scrapes Sentrel (up == 1) and its line counter grows"
        exit 0
    fi
    sleep 1
done
echo "FAIL: within 60 s Prometheus answered up: '${up:-nothing}', lines: '${lines:-nothing}'" >&2
echo "--- sentrel stderr" >&2
cat "$work/sentrel.err" >&2
echo "--- prometheus log (tail)" >&2
tail -n 20 "$work/prometheus.log" >&2
exit 1
