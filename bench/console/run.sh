#!/usr/bin/env bash
# Starts the test servers, runs console_bench against the loopback sshd with
# the key user, prints the load, stops the servers.
# Needs root (the test servers). Usage: bench/console/run.sh [BUILD_DIR]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
BENCH="$BUILD/bin/console_bench"
RUN=/tmp/quorvanth-console-bench

[ -x "$BENCH" ] || { echo "build console_bench first (cmake --build $BUILD --target console_bench)" >&2; exit 1; }
"$ROOT/tests/servers/start-servers.sh" "$RUN" >/dev/null
trap '"$ROOT/tests/servers/stop-servers.sh" "$RUN"' EXIT
while IFS='=' read -r k v; do printf -v "$k" '%s' "$v"; done < "$RUN/servers.env"
KNOWN="$RUN/bench_known_hosts"
echo "[127.0.0.1]:$SSH_PORT $(cut -d' ' -f1,2 "$HOST_KEY_PUB")" > "$KNOWN"
SSH_FP="$(ssh-keygen -lf "$HOST_KEY_PUB" | awk '{print $2}')"
uptime
"$BENCH" 127.0.0.1 "$SSH_PORT" "$USER_KEY" "$KEY_ED25519" "$KNOWN" "$SSH_FP" "${RUNS:-20}"
uptime
