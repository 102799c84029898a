#!/usr/bin/env bash
# End-to-end messaging load through the reference server on loopback: one
# sender core to one receiver core (zelchat-drive --pair), with the batch
# settings at their defaults and with sendCountOfEach raised. Prints one JSON
# summary per run (throughput, SENDACK and end-to-end latency percentiles).
#
#   bench/sdk/drive_bench.sh [build-dir]      (default build/bench, a Release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
server_bin=$build/server/zelchat-server
drive_bin=$build/tools/sdk/zelchat-drive
for b in "$server_bin" "$drive_bin"; do
    [ -x "$b" ] || { echo "drive_bench: $b missing; build targets zelchat-server and zelchat-drive" >&2; exit 1; }
done

log=$(mktemp)
"$server_bin" --memory --host 127.0.0.1 --port 0 --ws-port 0 --pbkdf2-iterations 1000 \
    >"$log" 2>/dev/null &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do
    [ -s "$log" ] && break
    sleep 0.1
done
http_port=$(head -n1 "$log" | sed -n 's/.*"http_port":[ ]*\([0-9]*\).*/\1/p')
[ -n "$http_port" ] || { echo "drive_bench: the server did not report its ports" >&2; exit 1; }
base="http://127.0.0.1:$http_port/v1/"

run() {
    echo "### $*"
    "$drive_bin" --server "$base" --pair "$@"
}
# Defaults (100 ms, 5 per batch): paced at the protocol's cap (off the batch
# ticks, then locked onto them, the worst case), below it, then a burst.
run --count 1000 --rate 50
run --count 1000 --rate 50 --phase-ms 0
run --count 1000 --rate 45
run --count 500 --rate 0
# More packets per batch: the same burst.
run --count 2000 --rate 0 --send-count-of-each 50
run --count 5000 --rate 0 --send-count-of-each 500
