#!/usr/bin/env bash
# Stops what start-servers.sh started and removes its users. Usage: stop-servers.sh RUNDIR
set -uo pipefail
RUN="$1"
[ -d "$RUN" ] || exit 0
if [ -f "$RUN/pids" ]; then
  while read -r pid; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done < "$RUN/pids"
  while read -r pid; do
    [ -n "$pid" ] || continue
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null
  done < "$RUN/pids"
fi
if [ -f "$RUN/users" ]; then
  for u in $(cat "$RUN/users"); do
    # What a test started as this per-run user (stand-in apps) ends with it.
    pkill -KILL -u "$u" 2>/dev/null
    # -f: a session of the user that is still closing must not keep it.
    userdel -f "$u" 2>/dev/null
  done
fi
# A small disk a killed test left mounted below the run directory would keep
# its folder, and the next start, from being removed.
"$(dirname "$0")/unmount-below.sh" "$RUN"
# Test data goes (transfers leave hundreds of MiB); logs and keys stay for a look.
rm -rf "$RUN/home" "$RUN/pyftpd-home" "$RUN/quirky-home" "$RUN"/t[0-9]*
rm -f "$RUN/pids" "$RUN/users" "$RUN/servers.env"
exit 0
