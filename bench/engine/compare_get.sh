#!/usr/bin/env bash
# Compares SFTP get of two engine builds (A, B) against the same servers, runs
# taking turns, 512 MiB on tmpfs, loopback and 20 ms RTT; prints the medians of
# the in-process times. Needs root. Usage: compare_get.sh BUILD_A BUILD_B
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
A="$1/bin/pelarim_bench"; B="$2/bin/pelarim_bench"
RUNS=${RUNS:-9}
. "$ROOT/bench/engine/compare_common.sh"
start_rtt_proxy
one() {  # bench port -> in-process seconds
  rm -f "$DATA/out"
  "$1" 127.0.0.1 "$2" sftp "$USER_KEY" "" "$KEY_ED25519" "$FP" get "$DATA/src.bin" "$DATA/out" | tail -1 | awk '{print $2}'
  cmp -s "$DATA/src.bin" "$DATA/out" || { echo "differs" >&2; exit 1; }
}
for port in "$SSH_PORT" "$PROXY_PORT"; do
  a=(); b=()
  for ((i = 0; i < RUNS; i++)); do
    if ((i % 2 == 0)); then a+=("$(one $A $port)"); b+=("$(one $B $port)"); else b+=("$(one $B $port)"); a+=("$(one $A $port)"); fi
  done
  ma=$(printf '%s\n' "${a[@]}" | median); mb=$(printf '%s\n' "${b[@]}" | median)
  echo "port $port ($([ $port = $SSH_PORT ] && echo loopback || echo '20 ms RTT')): A median ${ma}s  B median ${mb}s  B/A $(awk "BEGIN{printf \"%.3f\", $mb/$ma}")"
  echo "  A: ${a[*]}"; echo "  B: ${b[*]}"
done
