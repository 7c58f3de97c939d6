#!/usr/bin/env bash
# Stops what start-account-service.sh started. Usage: stop-account-service.sh RUNDIR
set -uo pipefail
RUN="$1"
[ -f "$RUN/account.pid" ] || exit 0
pid="$(cat "$RUN/account.pid")"
if [ -n "$pid" ]; then
  kill "$pid" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null
fi
rm -f "$RUN/account.pid" "$RUN/account.env"
exit 0
