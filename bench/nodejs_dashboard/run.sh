#!/usr/bin/env bash
# Starts the test servers, runs nodejs_dashboard_bench under xcb on its own
# Xvfb against the loopback sshd with the bash user (the real node and npm and
# the pinned PM2 of tests/servers/node-tools), counts the SSH logins that user
# made from sshd's log, prints the load, stops everything.
# Needs root (the test servers). Usage: bench/nodejs_dashboard/run.sh [BUILD_DIR] [seconds]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
BENCH="$BUILD/bin/nodejs_dashboard_bench"
RUN=/tmp/quorvanth-nodejs-dashboard-bench

[ -x "$BENCH" ] || { echo "build nodejs_dashboard_bench first (cmake --build $BUILD --target nodejs_dashboard_bench)" >&2; exit 1; }
"$ROOT/tests/servers/start-servers.sh" "$RUN" >/dev/null
DISPLAY_FILE="$(mktemp)"
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -f "$DISPLAY_FILE"
  "$ROOT/tests/servers/stop-servers.sh" "$RUN"
}
trap cleanup EXIT
while IFS='=' read -r k v; do printf -v "$k" '%s' "$v"; done < "$RUN/servers.env"
SSH_FP="$(ssh-keygen -lf "$HOST_KEY_PUB" | awk '{print $2}')"

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$DISPLAY_FILE" 2>/dev/null &
XVFB_PID=$!
for _ in $(seq 100); do
  [ -s "$DISPLAY_FILE" ] && break
  sleep 0.05
done
[ -s "$DISPLAY_FILE" ] || { echo "Xvfb did not start" >&2; exit 1; }

BENCH_USER="$USER_SHELL_BASH"
before="$(grep -c "Accepted password for $BENCH_USER " "$RUN/sshd.log" || true)"
echo "uptime: $(uptime)"
status=0
DISPLAY=":$(head -n1 "$DISPLAY_FILE")" QT_QPA_PLATFORM=xcb "$BENCH" 127.0.0.1 "$SSH_PORT" "$BENCH_USER" \
  "$PASSWORD" "$SSH_FP" "$HOME_SHELL_BASH" "${2:-60}" || status=$?
after="$(grep -c "Accepted password for $BENCH_USER " "$RUN/sshd.log" || true)"
echo "uptime: $(uptime)"
echo "SSH logins of $BENCH_USER during the run: $((after - before)) (target 1)"
exit "$status"
