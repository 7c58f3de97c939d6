#!/usr/bin/env bash
# Compares the transfer rows of two engine builds (A, B) against the same
# servers: SFTP get and put on loopback, FTP (pyftpdlib) and FTPS (vsftpd) get
# and put, 512 MiB on tmpfs, the two builds taking turns at going first; every
# copy is compared with its source. Prints per row the medians of the
# in-process times and of the engine process's CPU time (user + system, which
# other work on a busy machine moves less), and B/A of each. Needs root.
# Usage: compare_builds.sh BUILD_A BUILD_B
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
A="$1/bin/pelarim_bench"; B="$2/bin/pelarim_bench"
RUN=$(mktemp -d /tmp/pelarim-compare.XXXXXX); DATA=/dev/shm/pelarim-compare.$$
RUNS=${RUNS:-7}
SIZE_MB=${SIZE_MB:-512}
PY=/usr/bin/python3
"$ROOT/tests/servers/start-servers.sh" "$RUN" >/dev/null
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; "$ROOT/tests/servers/stop-servers.sh" "$RUN" >/dev/null; rm -rf "$RUN" "$DATA"; }
trap cleanup EXIT
while IFS='=' read -r k v; do printf -v "$k" '%s' "$v"; done < "$RUN/servers.env"
mkdir -p "$DATA/ftp"; chmod -R 777 "$DATA"
head -c "${SIZE_MB}M" /dev/urandom > "$DATA/src.bin"; chmod 644 "$DATA/src.bin"
cp "$DATA/src.bin" "$DATA/ftp/src.bin"
SSH_FP=$(ssh-keygen -lf "$HOST_KEY_PUB" | awk '{print $2}')
TLS_FP="$(openssl x509 -noout -fingerprint -sha256 -in "$FTPS_CERT" | cut -d= -f2)"
mkfifo "$DATA/ftp.fifo"
"$PY" "$ROOT/tests/servers/ftp_server.py" --user bench --password bench --home "$DATA/ftp" \
  --port-fifo "$DATA/ftp.fifo" </dev/null >/dev/null 2>&1 &
pids+=($!)
read -r FTP_TMPFS_PORT < "$DATA/ftp.fifo"

E_SFTP=(127.0.0.1 "$SSH_PORT" sftp "$USER_KEY" "" "$KEY_ED25519" "$SSH_FP")
E_FTP=(127.0.0.1 "$FTP_TMPFS_PORT" ftp bench bench - -)
E_FTPS=(127.0.0.1 "$FTPS_PORT" ftps "$USER_PASSWORD" "$PASSWORD" - "$TLS_FP")
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# bench, row -> "in-process-seconds cpu-seconds" of one run, its copy checked
one() {
  local out
  case $2 in
    sftp-get) out="$DATA/e.out"; rm -f "$out"; t=$(/usr/bin/time -f %U+%S -o "$DATA/cpu" "$1" "${E_SFTP[@]}" get "$DATA/src.bin" "$out" | tail -1) ;;
    sftp-put) out="$DATA/e.up"; rm -f "$out"; t=$(/usr/bin/time -f %U+%S -o "$DATA/cpu" "$1" "${E_SFTP[@]}" put "$DATA/src.bin" "$out" | tail -1) ;;
    ftp-get) out="$DATA/e.out"; rm -f "$out"; t=$(/usr/bin/time -f %U+%S -o "$DATA/cpu" "$1" "${E_FTP[@]}" get /src.bin "$out" | tail -1) ;;
    ftp-put) out="$DATA/ftp/e.up"; rm -f "$out"; t=$(/usr/bin/time -f %U+%S -o "$DATA/cpu" "$1" "${E_FTP[@]}" put "$DATA/src.bin" /e.up | tail -1) ;;
    ftps-get) out="$DATA/e.out"; rm -f "$out"; t=$(/usr/bin/time -f %U+%S -o "$DATA/cpu" "$1" "${E_FTPS[@]}" get "$DATA/src.bin" "$out" | tail -1) ;;
    ftps-put) out="$DATA/ftps.up"; rm -f "$out"; t=$(/usr/bin/time -f %U+%S -o "$DATA/cpu" "$1" "${E_FTPS[@]}" put "$DATA/src.bin" "$out" | tail -1) ;;
  esac
  cmp -s "$DATA/src.bin" "$out" || { echo "$2: $out differs from its source" >&2; exit 1; }
  echo "$(awk '{print $2}' <<<"$t") $(tail -1 "$DATA/cpu" | awk -F+ '{print $1 + $2}')"
}
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for row in ${ROWS:-sftp-get sftp-put ftp-get ftp-put ftps-get ftps-put}; do
  a=(); b=()
  for ((i = 0; i < RUNS; i++)); do
    if ((i % 2 == 0)); then a+=("$(one "$A" $row)"); b+=("$(one "$B" $row)"); else b+=("$(one "$B" $row)"); a+=("$(one "$A" $row)"); fi
  done
  ma=$(printf '%s\n' "${a[@]}" | awk '{print $1}' | median); mb=$(printf '%s\n' "${b[@]}" | awk '{print $1}' | median)
  ca=$(printf '%s\n' "${a[@]}" | awk '{print $2}' | median); cb=$(printf '%s\n' "${b[@]}" | awk '{print $2}' | median)
  echo "$row: time A ${ma}s B ${mb}s B/A $(awk "BEGIN{printf \"%.3f\", $mb/$ma}");" \
    "CPU A ${ca}s B ${cb}s B/A $(awk "BEGIN{printf \"%.3f\", $cb/$ca}")"
  echo "  A: ${a[*]}"; echo "  B: ${b[*]}"
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
