#!/usr/bin/env bash
# Starts the account service on a free loopback port with a fresh data
# directory and writes RUNDIR/account.env for the tests:
#   QV_ACCOUNT_API_URL, QV_ACCOUNT_CA_FILE, QV_ACCOUNT_DATA_DIR, QV_ACCOUNT_SERVICE
# Usage: start-account-service.sh SERVICE-BINARY RUNDIR
set -euo pipefail
SERVICE="$1"
RUN="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"

[ -f "$RUN/account.pid" ] && "$HERE/stop-account-service.sh" "$RUN" || true
rm -rf "$RUN"
mkdir -p "$RUN/data"
chmod 700 "$RUN" "$RUN/data"
RUN="$(cd "$RUN" && pwd)"

# Detached from this shell, so it outlives the fixture step that started it.
# Every test client is 127.0.0.1, signing up and in far more often than a person.
setsid "$SERVICE" serve --data-dir "$RUN/data" --port 0 --sign-ups-per-hour 1000000 --sign-ins-per-hour 1000000 \
  --bodies-per-hour 1000000 >"$RUN/service.out" 2>"$RUN/service.log" </dev/null &
echo $! > "$RUN/account.pid"

# The service prints its two lines once it listens.
for _ in $(seq 400); do
  [ "$(grep -c '^QUORVANTH_ACCOUNT_' "$RUN/service.out" 2>/dev/null || true)" -ge 2 ] && break
  kill -0 "$(cat "$RUN/account.pid")" 2>/dev/null || { cat "$RUN/service.log" >&2; exit 1; }
  sleep 0.05
done
url="$(sed -n 's/^QUORVANTH_ACCOUNT_API_URL=//p' "$RUN/service.out")"
ca="$(sed -n 's/^QUORVANTH_ACCOUNT_CA_FILE=//p' "$RUN/service.out")"
if [ -z "$url" ] || [ -z "$ca" ]; then
  echo "start-account-service: the service did not start" >&2
  cat "$RUN/service.log" >&2
  "$HERE/stop-account-service.sh" "$RUN"
  exit 1
fi
cat > "$RUN/account.env" <<ENV
QV_ACCOUNT_API_URL=$url
QV_ACCOUNT_CA_FILE=$ca
QV_ACCOUNT_DATA_DIR=$RUN/data
QV_ACCOUNT_SERVICE=$SERVICE
ENV
echo "account service at $url"
