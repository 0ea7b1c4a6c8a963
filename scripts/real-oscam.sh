#!/usr/bin/env bash
# A real OSCam on 127.0.0.1 for checks by hand against the program. Never used by CI, the tests or the
# benchmarks; they use tools/monitor-sim.
#
#     scripts/real-oscam.sh start     # writes the settings to $OSCAM_DIR/conf, starts $OSCAM_DIR/oscam
#     scripts/real-oscam.sh status    # says whether it runs
#     scripts/real-oscam.sh stop      # SIGTERM, then waits for it to end
#
# OSCAM_DIR (default ~/oscam) must hold the binary as "oscam", built from OSCam's source with
#     ./config.sh --disable all --enable MODULE_MONITOR WITH_DEBUG MODULE_NEWCAMD MODULE_CCCAM MODULE_CCCSHARE MODULE_CONSTCW
#     make -j2 && cp "Distribution/oscam-<version>@-x86_64-linux-gnu" "$OSCAM_DIR/oscam"
#
# The server: monitor port UDP 127.0.0.1:19880 (accounts mon/secret and admin/secret, monlevel 4; 127.0.0.1 may
# talk plain or encrypted), a constant-CW reader "constrdr", and two loop-back proxies that log in to the same
# server as clients: "loopcccam" (cccam, TCP 19882, account client1) and "loopnewcamd" (newcamd, TCP 19881,
# account client2). `setuser client1 disabled 1` on the monitor port takes loopcccam's login away, `... 0` gives
# it back. Its log: $OSCAM_DIR/oscam.log. OSCam 2.26.05 sometimes crashes on its own SIGTERM while monitor
# clients are attached; "stop" does not mind.
set -euo pipefail

dir=${OSCAM_DIR:-$HOME/oscam}
pidfile=$dir/tmp/oscam.pid

running() {
    [[ -f "$pidfile" ]] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

write_settings() {
    mkdir -p "$dir/conf" "$dir/tmp"
    cat >"$dir/conf/oscam.conf" <<EOF
[global]
logfile                       = $dir/oscam.log
clientmaxidle                 = 120
loghistorylines               = 256

[monitor]
port                          = 19880
serverip                      = 127.0.0.1
nocrypt                       = 127.0.0.1
monlevel                      = 4
hideclient_to                 = 0

[newcamd]
  port                        = 19881@0963:000000
serverip                      = 127.0.0.1
key                           = 0102030405060708091011121314

[cccam]
  port                        = 19882
serverip                      = 127.0.0.1
version                       = 2.3.2
reshare                       = 1
EOF
    cat >"$dir/conf/oscam.server" <<EOF
[reader]
label                         = constrdr
protocol                      = constcw
device                        = $dir/conf/constant.cw
caid                          = 0963
group                         = 1

[reader]
label                         = loopcccam
protocol                      = cccam
device                        = 127.0.0.1,19882
user                          = client1
password                      = secret
cccversion                    = 2.3.2
ccckeepalive                  = 1
group                         = 1

[reader]
label                         = loopnewcamd
protocol                      = newcamd
device                        = 127.0.0.1,19881
key                           = 0102030405060708091011121314
user                          = client2
password                      = secret
connectoninit                 = 1
inactivitytimeout             = -1
group                         = 1
EOF
    cat >"$dir/conf/oscam.user" <<EOF
[account]
user                          = mon
pwd                           = secret
monlevel                      = 4
group                         = 1

[account]
user                          = admin
pwd                           = secret
monlevel                      = 4
group                         = 1

[account]
user                          = client1
pwd                           = secret
group                         = 1

[account]
user                          = client2
pwd                           = secret
group                         = 1
keepalive                     = 1
EOF
    cat >"$dir/conf/constant.cw" <<EOF
0963:000000:2BC2:0000:0000::11 22 33 66 44 55 66 EF 77 88 99 98 AA BB CC 21
EOF
}

case "${1:-}" in
start)
    [[ -x "$dir/oscam" ]] || { echo "no OSCam binary at $dir/oscam (see the top of $0)" >&2; exit 1; }
    if running; then
        echo "OSCam runs already (pid $(cat "$pidfile"))"
        exit 0
    fi
    write_settings
    "$dir/oscam" -c "$dir/conf" -t "$dir/tmp" >/dev/null 2>&1 &
    echo $! >"$pidfile"
    echo "OSCam started (pid $!): monitor UDP 127.0.0.1:19880, user mon, password secret"
    ;;
stop)
    if ! running; then
        echo "OSCam does not run"
        exit 0
    fi
    pid=$(cat "$pidfile")
    kill -TERM "$pid"
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "OSCam (pid $pid) did not end within 5 s" >&2
        exit 1
    fi
    rm -f "$pidfile"
    echo "OSCam stopped"
    ;;
status)
    if running; then echo "OSCam runs (pid $(cat "$pidfile"))"; else echo "OSCam does not run"; fi
    ;;
*)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
