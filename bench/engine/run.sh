#!/usr/bin/env bash
# Measures the engine next to OpenSSH sftp and curl against the same local
# servers, files on tmpfs, median of 3, and prints the table of bench/README.md.
# Needs root (the test servers). Usage: bench/engine/run.sh [BUILD_DIR]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
BENCH="$BUILD/bin/pelarim_bench"
PY=/usr/bin/python3
RUN=/tmp/pelarim-bench-servers
DATA=/dev/shm/pelarim-bench
SIZE_MB="${SIZE_MB:-512}"

[ -x "$BENCH" ] || { echo "build pelarim_bench first (cmake --build $BUILD --target pelarim_bench)" >&2; exit 1; }
"$ROOT/tests/servers/start-servers.sh" "$RUN" >/dev/null
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$ROOT/tests/servers/stop-servers.sh" "$RUN"
  rm -rf "$DATA"
}
trap cleanup EXIT
while IFS='=' read -r k v; do printf -v "$k" '%s' "$v"; done < "$RUN/servers.env"

rm -rf "$DATA"; mkdir -p "$DATA/ftp" "$DATA/many" "$DATA/few"; chmod -R 777 "$DATA"
head -c "${SIZE_MB}M" /dev/urandom > "$DATA/src.bin"
head -c 1024M /dev/zero > "$DATA/big.bin"
cp "$DATA/src.bin" "$DATA/ftp/src.bin"
(cd "$DATA/many" && seq -f 'file-%05g.txt' 1 10000 | xargs touch)
(cd "$DATA/few" && seq -f 'f%g' 1 20 | xargs touch)
chmod -R a+rwX "$DATA"

SSH_FP="$(ssh-keygen -lf "$HOST_KEY_PUB" | awk '{print $2}')"
TLS_FP="$(openssl x509 -noout -fingerprint -sha256 -in "$FTPS_CERT" | cut -d= -f2)"
SSH_OPTS=(-q -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o Ciphers=aes128-gcm@openssh.com -i "$KEY_ED25519")

# pyftpdlib serving the tmpfs directory.
mkfifo "$DATA/ftp.fifo"
"$PY" "$ROOT/tests/servers/ftp_server.py" --user bench --password bench --home "$DATA/ftp" \
  --port-fifo "$DATA/ftp.fifo" </dev/null >/dev/null 2>&1 &
pids+=($!)
read -r FTP_TMPFS_PORT < "$DATA/ftp.fifo"

start_proxy() {  # target port -> PROXY_PORT
  mkfifo "$DATA/proxy.fifo"
  "$PY" "$HERE/delay_proxy.py" "$1" 20 </dev/null > "$DATA/proxy.fifo" &
  pids+=($!)
  read -r PROXY_PORT < "$DATA/proxy.fifo"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
calc() { awk "BEGIN { printf \"%.4f\\n\", $1 }"; }
seconds_of() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); calc "$e - $s"; }
times3() { for _ in 1 2 3; do seconds_of "$@"; done | median; }
engine() { "$BENCH" "$@" | awk '{print $2}'; }
engine3() { for _ in 1 2 3; do engine "$@"; done | median; }

sftp_get() { sftp "${SSH_OPTS[@]}" -P "$1" "$USER_KEY@127.0.0.1:$DATA/src.bin" "$DATA/sftp.out"; }
sftp_put() { echo "put $DATA/src.bin $DATA/sftp.up" > "$DATA/batch"; sftp "${SSH_OPTS[@]}" -b "$DATA/batch" -P "$1" "$USER_KEY@127.0.0.1"; }
sftp_ls() { echo "ls -l $DATA/many" > "$DATA/batch.ls"; sftp "${SSH_OPTS[@]}" -b "$DATA/batch.ls" -P "$1" "$USER_KEY@127.0.0.1"; }
e_sftp() { local port="$1"; shift; engine 127.0.0.1 "$port" sftp "$USER_KEY" "" "$KEY_ED25519" "$SSH_FP" "$@"; }

rowt() { printf '| %-44s | %10s | %10s | %6.2f |\n' "$1" "$2" "$3" "$(calc "$2 / $3")"; }
echo "| measurement (seconds, lower is better) | reference | engine | speed ratio |"
echo "|---|---|---|---|"

for rtt in 0 20; do
  port="$SSH_PORT"; label="loopback"
  if [ "$rtt" = 20 ]; then start_proxy "$SSH_PORT"; port="$PROXY_PORT"; label="20 ms RTT"; fi
  ref=$(times3 sftp_get "$port")
  eng=$(for _ in 1 2 3; do e_sftp "$port" get "$DATA/src.bin" "$DATA/e.out"; done | median)
  rowt "SFTP get ${SIZE_MB} MiB, $label (vs sftp)" "$ref" "$eng"
  ref=$(times3 sftp_put "$port")
  eng=$(for _ in 1 2 3; do e_sftp "$port" put "$DATA/src.bin" "$DATA/e.up"; done | median)
  rowt "SFTP put ${SIZE_MB} MiB, $label (vs sftp)" "$ref" "$eng"
done

curl_ftp() { curl -s -S "$@"; }
e_ftp() { engine 127.0.0.1 "$FTP_TMPFS_PORT" ftp bench bench - - "$@"; }
e_ftps() { engine 127.0.0.1 "$FTPS_PORT" ftps "$USER_PASSWORD" "$PASSWORD" - "$TLS_FP" "$@"; }
ref=$(times3 curl_ftp -u bench:bench -o "$DATA/c.out" "ftp://127.0.0.1:$FTP_TMPFS_PORT/src.bin")
eng=$(for _ in 1 2 3; do e_ftp get /src.bin "$DATA/e.out"; done | median)
rowt "FTP get ${SIZE_MB} MiB (vs curl)" "$ref" "$eng"
ref=$(times3 curl_ftp -u bench:bench -T "$DATA/src.bin" "ftp://127.0.0.1:$FTP_TMPFS_PORT/c.up")
eng=$(for _ in 1 2 3; do e_ftp put "$DATA/src.bin" /e.up; done | median)
rowt "FTP put ${SIZE_MB} MiB (vs curl)" "$ref" "$eng"
FTPS_URL="ftp://127.0.0.1:$FTPS_PORT/%2F${DATA#/}"
ref=$(times3 curl_ftp --ssl-reqd -k --tls-max 1.2 -u "$USER_PASSWORD:$PASSWORD" -o "$DATA/c.out" "$FTPS_URL/src.bin")
eng=$(for _ in 1 2 3; do e_ftps get "$DATA/src.bin" "$DATA/e.out"; done | median)
rowt "FTPS get ${SIZE_MB} MiB (vs curl)" "$ref" "$eng"
ref=$(times3 curl_ftp --ssl-reqd -k --tls-max 1.2 -u "$USER_PASSWORD:$PASSWORD" -T "$DATA/src.bin" "$FTPS_URL/curl-ftps.up")
eng=$(for _ in 1 2 3; do e_ftps put "$DATA/src.bin" "$DATA/ftps.up"; done | median)
rowt "FTPS put ${SIZE_MB} MiB (vs curl)" "$ref" "$eng"

ref=$(times3 sftp_ls "$SSH_PORT")
cold=$(for _ in 1 2 3; do e_sftp "$SSH_PORT" list "$DATA/many"; done | median)
warm=$(e_sftp "$SSH_PORT" list "$DATA/many" --repeat 4 | tail -3 | median)
rowt "SFTP list 10,000, cold (vs sftp ls -l)" "$ref" "$cold"
rowt "SFTP list 10,000, warm (vs sftp ls -l)" "$ref" "$warm"
cp -r "$DATA/many" "$DATA/ftp/"
ref=$(times3 curl_ftp -u bench:bench -o /dev/null "ftp://127.0.0.1:$FTP_TMPFS_PORT/many/" -X MLSD)
cold=$(for _ in 1 2 3; do e_ftp list /many; done | median)
warm=$(e_ftp list /many --repeat 4 | tail -3 | median)
rowt "FTP list 10,000, cold (vs curl MLSD)" "$ref" "$cold"
rowt "FTP list 10,000, warm (vs curl MLSD)" "$ref" "$warm"

rss=$( { /usr/bin/time -f '%M' "$BENCH" 127.0.0.1 "$SSH_PORT" sftp "$USER_KEY" "" "$KEY_ED25519" "$SSH_FP" get "$DATA/big.bin" "$DATA/big.out" >/dev/null; } 2>&1 | tail -1)
echo
echo "Peak RSS during a 1 GiB SFTP download: $((rss / 1024)) MiB (limit 64 MiB)"
rss=$( { /usr/bin/time -f '%M' "$BENCH" 127.0.0.1 "$SSH_PORT" sftp "$USER_KEY" "" "$KEY_ED25519" "$SSH_FP" put "$DATA/big.bin" "$DATA/big.up" >/dev/null; } 2>&1 | tail -1)
echo "Peak RSS during a 1 GiB SFTP upload: $((rss / 1024)) MiB (limit 64 MiB)"
med=$(e_sftp "$SSH_PORT" list "$DATA/few" --repeat 21 | tail -20 | median)
echo "20 warm SFTP listings of 20 entries: median $(calc "$med * 1000") ms (limit 5 ms)"
