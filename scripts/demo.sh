#!/usr/bin/env bash
# Demo: starts the monitor server simulator on 127.0.0.1 and Sentrel with a throwaway HOME that holds one
# connection to it (connect at start-up, a console of its own, syslog relay on UDP port 5514). Log lines appear
# within seconds; closing the window ends the simulator and removes the throwaway HOME.
#
# Send a syslog line to the console from another terminal:
#     logger --rfc3164 -n 127.0.0.1 -P 5514 -t oscam "hello from syslog"
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${SENTREL_BUILD_DIR:-build}
[[ -f "$build/CMakeCache.txt" ]] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target sentrel monitor-sim

demo_home=$(mktemp -d -t sentrel-demo.XXXXXX)
sim_out="$demo_home/monitor-sim.out"
sim_pid=
cleanup() {
    if [[ -n "$sim_pid" ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$demo_home"
}
trap cleanup EXIT

"$build/tools/monitor-sim/monitor-sim" --listen 127.0.0.1:0 --account mon:secret:4 --rate 5 >"$sim_out" &
sim_pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$sim_out")
    [[ -n "$port" ]] && break
    sleep 0.1
done
if [[ -z "$port" ]]; then
    echo "monitor-sim did not start" >&2
    exit 1
fi
echo "monitor-sim listens on 127.0.0.1:$port (account mon / secret, monlevel 4)"

# The stored password is "secret" encrypted with the key "mon" (the monitor user), as the settings dialog
# would store it.
mkdir -p "$demo_home/.Karvel/Sentrel"
chmod 700 "$demo_home/.Karvel" "$demo_home/.Karvel/Sentrel"
sed 's/$/\r/' >"$demo_home/.Karvel/Sentrel/config.xml" <<XML
<?xml version="1.0" encoding="Windows-1252" standalone="no"?>
<Configuration>
  <ConnectAtStartup>TRUE</ConnectAtStartup>
  <ConsolePerConnection>TRUE</ConsolePerConnection>
  <SyslogServer>
    <Active>TRUE</Active>
    <Port>5514</Port>
    <ResolveIp>FALSE</ResolveIp>
    <Processes/>
  </SyslogServer>
  <Connections>
    <Connection0>
      <Active>TRUE</Active>
      <Name>Demo</Name>
      <Host>127.0.0.1</Host>
      <MonitorPort>$port</MonitorPort>
      <MonitorUser>mon</MonitorUser>
      <MonitorPass>K1vu1aIJprCluf32dUn6U+LALBWcLRalQQwREIypW3C9e2+Y7AVlq+how0Y=</MonitorPass>
      <MonitorCrypted>FALSE</MonitorCrypted>
      <Syslog>TRUE</Syslog>
    </Connection0>
    <Count>1</Count>
  </Connections>
</Configuration>
XML
chmod 600 "$demo_home/.Karvel/Sentrel/config.xml"

echo "Sentrel starts with HOME=$demo_home; close its window to end the demo."
echo "Syslog: logger --rfc3164 -n 127.0.0.1 -P 5514 -t oscam \"hello from syslog\""
HOME="$demo_home" XDG_CONFIG_HOME="$demo_home/.config" "$build/src/sentrel"
