#!/usr/bin/env bash
# SFTP get with one connection (PELARIM_SFTP_DOWNLOAD_CHANNELS=1, the single
# in-order path), the engine's own choice and four connections, against the
# same servers, runs taking turns, 512 MiB on tmpfs, each copy compared;
# loopback and 20 ms RTT. Prints the medians of the whole-process times and
# the peak RSS of a 1 GiB get.
# Needs root. Usage: compare_get_channels.sh BUILD_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BENCH="$1/bin/pelarim_bench"
RUNS=${RUNS:-7}
. "$ROOT/bench/engine/compare_common.sh"
start_rtt_proxy
one() {  # port channels ("" = the engine's choice) -> whole-process seconds
  local s e
  rm -f "$DATA/out"
  s=$(date +%s.%N)
  PELARIM_SFTP_DOWNLOAD_CHANNELS="$2" "$BENCH" 127.0.0.1 "$1" sftp "$USER_KEY" "" "$KEY_ED25519" "$FP" \
    get "$DATA/src.bin" "$DATA/out" >/dev/null
  e=$(date +%s.%N)
  cmp -s "$DATA/src.bin" "$DATA/out" || { echo "differs" >&2; exit 1; }
  awk "BEGIN{printf \"%.3f\n\", $e - $s}"
}
for port in "$SSH_PORT" "$PROXY_PORT"; do
  one=(); choice=(); four=()
  for ((i = 0; i < RUNS; i++)); do
    if ((i % 2 == 0)); then
      one+=("$(one "$port" 1)"); choice+=("$(one "$port" "")"); four+=("$(one "$port" 4)")
    else
      four+=("$(one "$port" 4)"); choice+=("$(one "$port" "")"); one+=("$(one "$port" 1)")
    fi
  done
  m1=$(printf '%s\n' "${one[@]}" | median); mc=$(printf '%s\n' "${choice[@]}" | median)
  m4=$(printf '%s\n' "${four[@]}" | median)
  echo "$([ "$port" = "$SSH_PORT" ] && echo loopback || echo '20 ms RTT') get: one connection ${m1}s," \
    "engine's choice ${mc}s, four ${m4}s"
  echo "  one: ${one[*]}"; echo "  choice: ${choice[*]}"; echo "  four: ${four[*]}"
done
head -c 1024M /dev/urandom > "$DATA/big.bin"; chmod 644 "$DATA/big.bin"
for channels in "" 4; do
  rss=$( { PELARIM_SFTP_DOWNLOAD_CHANNELS="$channels" /usr/bin/time -f '%M' "$BENCH" 127.0.0.1 "$SSH_PORT" sftp \
    "$USER_KEY" "" "$KEY_ED25519" "$FP" get "$DATA/big.bin" "$DATA/big.out" >/dev/null; } 2>&1 | tail -1)
  cmp -s "$DATA/big.bin" "$DATA/big.out" || { echo "1 GiB get differs" >&2; exit 1; }
  echo "Peak RSS during a 1 GiB SFTP download ($([ -n "$channels" ] && echo "$channels connections" || echo "engine's choice")): $((rss / 1024)) MiB"
done
