#!/usr/bin/env bash
# SFTP put on loopback with one connection (PELARIM_SFTP_UPLOAD_CHANNELS=1, the
# way uploads went before several connections) against the engine's own choice,
# runs taking turns, 512 MiB on tmpfs, each copy compared; prints the medians of
# the whole-process times and the peak RSS of a 1 GiB put. Needs root.
# Usage: compare_put_channels.sh BUILD_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BENCH="$1/bin/pelarim_bench"
RUNS=${RUNS:-7}
. "$ROOT/bench/engine/compare_common.sh"
head -c 1024M /dev/urandom > "$DATA/big.bin"; chmod 644 "$DATA/big.bin"
E=(127.0.0.1 "$SSH_PORT" sftp "$USER_KEY" "" "$KEY_ED25519" "$FP")
one() {  # channels ("" = the engine's choice) -> whole-process seconds
  local s e
  rm -f "$DATA/out"
  s=$(date +%s.%N)
  PELARIM_SFTP_UPLOAD_CHANNELS="$1" "$BENCH" "${E[@]}" put "$DATA/src.bin" "$DATA/out" >/dev/null
  e=$(date +%s.%N)
  cmp -s "$DATA/src.bin" "$DATA/out" || { echo "differs" >&2; exit 1; }
  awk "BEGIN{printf \"%.3f\n\", $e - $s}"
}
a=(); b=()
for ((i = 0; i < RUNS; i++)); do
  if ((i % 2 == 0)); then a+=("$(one 1)"); b+=("$(one "")"); else b+=("$(one "")"); a+=("$(one 1)"); fi
done
ma=$(printf '%s\n' "${a[@]}" | median); mb=$(printf '%s\n' "${b[@]}" | median)
echo "loopback put: one connection median ${ma}s, engine's choice median ${mb}s, ratio $(awk "BEGIN{printf \"%.3f\", $ma/$mb}")"
echo "  one: ${a[*]}"; echo "  choice: ${b[*]}"
rss=$( { /usr/bin/time -f '%M' "$BENCH" "${E[@]}" put "$DATA/big.bin" "$DATA/big.up" >/dev/null; } 2>&1 | tail -1)
cmp -s "$DATA/big.bin" "$DATA/big.up" || { echo "1 GiB put differs" >&2; exit 1; }
echo "Peak RSS during a 1 GiB SFTP upload (engine's choice): $((rss / 1024)) MiB"
rss=$( { PELARIM_SFTP_UPLOAD_CHANNELS=4 /usr/bin/time -f '%M' "$BENCH" "${E[@]}" put "$DATA/big.bin" "$DATA/big.up" >/dev/null; } 2>&1 | tail -1)
cmp -s "$DATA/big.bin" "$DATA/big.up" || { echo "1 GiB put differs" >&2; exit 1; }
echo "Peak RSS during a 1 GiB SFTP upload over 4 connections: $((rss / 1024)) MiB"
