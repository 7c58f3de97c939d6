#!/usr/bin/env bash
# Measures the engine next to OpenSSH sftp and curl against the same local
# servers, files on tmpfs, and prints the table of bench/README.md. Each row
# is the median of RUNS runs (7) per tool, the tools taking turns at going
# first; after every timed run the transferred file is compared with its
# source, and a difference stops the benchmark. Engine rows show the time of
# the whole pelarim_bench process (what the references' times include: process
# start, connection, login) beside the time inside the process; the ratio is
# taken on the whole-process time.
# Needs root (the test servers). Usage: bench/engine/run.sh [BUILD_DIR]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
BENCH="$BUILD/bin/pelarim_bench"
PY=/usr/bin/python3
# Per run, so benchmarks started side by side keep to their own servers.
RUN="$(mktemp -d /tmp/pelarim-bench-servers.XXXXXX)"
DATA="/dev/shm/pelarim-bench.$$"
SIZE_MB="${SIZE_MB:-512}"
RUNS="${RUNS:-7}"

[ -x "$BENCH" ] || { echo "build pelarim_bench first (cmake --build $BUILD --target pelarim_bench)" >&2; exit 1; }
"$ROOT/tests/servers/start-servers.sh" "$RUN" >/dev/null
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$ROOT/tests/servers/stop-servers.sh" "$RUN"
  rm -rf "$DATA" "$RUN"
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

start_proxy() {  # target port, round trip in ms -> PROXY_PORT
  mkfifo "$DATA/proxy.fifo"
  "$PY" "$ROOT/tests/servers/tcp_proxy.py" "$1" --rtt-ms "$2" </dev/null > "$DATA/proxy.fifo" &
  pids+=($!)
  read -r PROXY_PORT < "$DATA/proxy.fifo"
  rm -f "$DATA/proxy.fifo"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
calc() { awk "BEGIN { printf \"%.4f\\n\", $1 }"; }
now() { date +%s.%N; }

# Stops the benchmark when a transfer did not deliver the source exactly.
same() {  # source copy what
  cmp -s "$1" "$2" || { echo "bench: $3: $2 is not a copy of $1" >&2; exit 1; }
}

# Each measured tool is a shell function that does one run, checks its
# result and prints its seconds: a reference prints its whole-process time,
# the engine "whole-process in-process".
timed() {  # command... -> whole-process seconds
  local s e
  s=$(now); "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }; e=$(now)
  calc "$e - $s"
}
engine_timed() {  # pelarim_bench args... -> "whole in-process" (the last line's time)
  local s e
  s=$(now); "$BENCH" "$@" > "$DATA/engine.out" || { echo "bench: failed: pelarim_bench $*" >&2; exit 1; }; e=$(now)
  echo "$(calc "$e - $s") $(tail -1 "$DATA/engine.out" | awk '{print $2}')"
}

# Runs reference and engine RUNS times each, alternating which goes first,
# and sets REF, ENG (whole process) and ENG_IN (in-process) to the medians.
pair() {  # ref_fn eng_fn
  local ref_times=() eng_times=() eng_in=() r e i
  for ((i = 0; i < RUNS; i++)); do
    if ((i % 2 == 0)); then r=$($1); e=$($2); else e=$($2); r=$($1); fi
    ref_times+=("$r"); eng_times+=("${e% *}"); eng_in+=("${e#* }")
  done
  REF=$(printf '%s\n' "${ref_times[@]}" | median)
  ENG=$(printf '%s\n' "${eng_times[@]}" | median)
  ENG_IN=$(printf '%s\n' "${eng_in[@]}" | median)
}

row() {  # label
  printf '| %-52s | %8s | %8s | %8s | %6.2f |\n' "$1" "$REF" "$ENG" "$ENG_IN" "$(calc "$REF / $ENG")"
}
echo "| measurement (seconds, lower is better) | reference | engine, whole process | engine, in process | speed ratio (whole process) |"
echo "|---|---|---|---|---|"

# --- SFTP transfers ---------------------------------------------------------------
# SFTP_RTTS (default "0 20 50") picks the rows; SFTP_ONLY=1 stops after them.
for rtt in ${SFTP_RTTS:-0 20 50}; do
  PORT="$SSH_PORT"; label="loopback"
  if [ "$rtt" != 0 ]; then start_proxy "$SSH_PORT" "$rtt"; PORT="$PROXY_PORT"; label="$rtt ms RTT"; fi
  E=(127.0.0.1 "$PORT" sftp "$USER_KEY" "" "$KEY_ED25519" "$SSH_FP")
  ref_get() {
    rm -f "$DATA/sftp.out"
    timed sftp "${SSH_OPTS[@]}" -P "$PORT" "$USER_KEY@127.0.0.1:$DATA/src.bin" "$DATA/sftp.out"
    same "$DATA/src.bin" "$DATA/sftp.out" "sftp get"
  }
  eng_get() {
    rm -f "$DATA/e.out"
    engine_timed "${E[@]}" get "$DATA/src.bin" "$DATA/e.out"
    same "$DATA/src.bin" "$DATA/e.out" "engine SFTP get"
  }
  ref_put() {
    rm -f "$DATA/sftp.up"
    echo "put $DATA/src.bin $DATA/sftp.up" > "$DATA/batch"
    timed sftp "${SSH_OPTS[@]}" -b "$DATA/batch" -P "$PORT" "$USER_KEY@127.0.0.1"
    same "$DATA/src.bin" "$DATA/sftp.up" "sftp put"
  }
  eng_put() {
    rm -f "$DATA/e.up"
    engine_timed "${E[@]}" put "$DATA/src.bin" "$DATA/e.up"
    same "$DATA/src.bin" "$DATA/e.up" "engine SFTP put"
  }
  pair ref_get eng_get; row "SFTP get ${SIZE_MB} MiB, $label (vs sftp)"
  pair ref_put eng_put; row "SFTP put ${SIZE_MB} MiB, $label (vs sftp)"
done

# --- memory of large SFTP transfers (over as many connections as they take) -----------
E_SFTP=(127.0.0.1 "$SSH_PORT" sftp "$USER_KEY" "" "$KEY_ED25519" "$SSH_FP")
rss=$( { /usr/bin/time -f '%M' "$BENCH" "${E_SFTP[@]}" get "$DATA/big.bin" "$DATA/big.out" >/dev/null; } 2>&1 | tail -1)
same "$DATA/big.bin" "$DATA/big.out" "engine SFTP get 1 GiB"
rm -f "$DATA/big.out"
echo
echo "Peak RSS during a 1 GiB SFTP download: $((rss / 1024)) MiB (limit 64 MiB)"
rss=$( { /usr/bin/time -f '%M' "$BENCH" "${E_SFTP[@]}" put "$DATA/big.bin" "$DATA/big.up" >/dev/null; } 2>&1 | tail -1)
same "$DATA/big.bin" "$DATA/big.up" "engine SFTP put 1 GiB"
rm -f "$DATA/big.up"
echo "Peak RSS during a 1 GiB SFTP upload: $((rss / 1024)) MiB (limit 64 MiB)"
[ "${SFTP_ONLY:-0}" = 1 ] && exit 0

# --- FTP and FTPS transfers ------------------------------------------------------------
FTP_URL="ftp://127.0.0.1:$FTP_TMPFS_PORT"
FTPS_URL="ftp://127.0.0.1:$FTPS_PORT/%2F${DATA#/}"
FTPS_CURL=(--ssl-reqd -k --tls-max 1.2 -u "$USER_PASSWORD:$PASSWORD")
E_FTP=(127.0.0.1 "$FTP_TMPFS_PORT" ftp bench bench - -)
E_FTPS=(127.0.0.1 "$FTPS_PORT" ftps "$USER_PASSWORD" "$PASSWORD" - "$TLS_FP")

ref_ftp_get() { rm -f "$DATA/c.out"; timed curl -s -S -u bench:bench -o "$DATA/c.out" "$FTP_URL/src.bin"; same "$DATA/src.bin" "$DATA/c.out" "curl FTP get"; }
eng_ftp_get() { rm -f "$DATA/e.out"; engine_timed "${E_FTP[@]}" get /src.bin "$DATA/e.out"; same "$DATA/src.bin" "$DATA/e.out" "engine FTP get"; }
ref_ftp_put() { rm -f "$DATA/ftp/c.up"; timed curl -s -S -u bench:bench -T "$DATA/src.bin" "$FTP_URL/c.up"; same "$DATA/src.bin" "$DATA/ftp/c.up" "curl FTP put"; }
eng_ftp_put() { rm -f "$DATA/ftp/e.up"; engine_timed "${E_FTP[@]}" put "$DATA/src.bin" /e.up; same "$DATA/src.bin" "$DATA/ftp/e.up" "engine FTP put"; }
ref_ftps_get() { rm -f "$DATA/c.out"; timed curl -s -S "${FTPS_CURL[@]}" -o "$DATA/c.out" "$FTPS_URL/src.bin"; same "$DATA/src.bin" "$DATA/c.out" "curl FTPS get"; }
eng_ftps_get() { rm -f "$DATA/e.out"; engine_timed "${E_FTPS[@]}" get "$DATA/src.bin" "$DATA/e.out"; same "$DATA/src.bin" "$DATA/e.out" "engine FTPS get"; }
ref_ftps_put() { rm -f "$DATA/curl-ftps.up"; timed curl -s -S "${FTPS_CURL[@]}" -T "$DATA/src.bin" "$FTPS_URL/curl-ftps.up"; same "$DATA/src.bin" "$DATA/curl-ftps.up" "curl FTPS put"; }
eng_ftps_put() { rm -f "$DATA/ftps.up"; engine_timed "${E_FTPS[@]}" put "$DATA/src.bin" "$DATA/ftps.up"; same "$DATA/src.bin" "$DATA/ftps.up" "engine FTPS put"; }
pair ref_ftp_get eng_ftp_get; row "FTP get ${SIZE_MB} MiB (vs curl)"
pair ref_ftp_put eng_ftp_put; row "FTP put ${SIZE_MB} MiB (vs curl)"
pair ref_ftps_get eng_ftps_get; row "FTPS get ${SIZE_MB} MiB (vs curl)"
pair ref_ftps_put eng_ftps_put; row "FTPS put ${SIZE_MB} MiB (vs curl)"

# --- listings ----------------------------------------------------------------------
# Cold: a new process that connects, logs in and lists, for both tools (like
# for like). Warm: the engine lists again over its pooled session, beside a
# full `sftp` session (process, connection, login, listing): the gain the
# pool gives the app, not a like-for-like comparison.
listed() {  # expected count, engine output line -> fails unless it listed all
  [ "$(awk '{print $3}' <<<"$2")" = "$1" ] || { echo "bench: listing returned $2, not $1 entries" >&2; exit 1; }
}
ref_sftp_ls() {
  echo "ls -l $DATA/many" > "$DATA/batch.ls"
  timed sftp "${SSH_OPTS[@]}" -b "$DATA/batch.ls" -P "$SSH_PORT" "$USER_KEY@127.0.0.1"
}
eng_sftp_ls() { engine_timed "${E_SFTP[@]}" list "$DATA/many"; listed 10000 "$(tail -1 "$DATA/engine.out")"; }
pair ref_sftp_ls eng_sftp_ls; row "SFTP list 10,000, cold, new process (vs sftp ls -l)"
warm=$("$BENCH" "${E_SFTP[@]}" list "$DATA/many" --repeat $((RUNS + 1)))
listed 10000 "$(tail -1 <<<"$warm")"
ENG_IN=$(tail -n "$RUNS" <<<"$warm" | awk '{print $2}' | median)
printf '| %-52s | %8s | %8s | %8s | %6.2f |\n' "SFTP list 10,000, warm: pooled session vs a whole sftp session" \
  "$REF" "-" "$ENG_IN" "$(calc "$REF / $ENG_IN")"

cp -r "$DATA/many" "$DATA/ftp/"
ref_ftp_ls() { timed curl -s -S -u bench:bench -o /dev/null "$FTP_URL/many/" -X MLSD; }
eng_ftp_ls() { engine_timed "${E_FTP[@]}" list /many; listed 10000 "$(tail -1 "$DATA/engine.out")"; }
pair ref_ftp_ls eng_ftp_ls; row "FTP list 10,000, cold, new process (vs curl MLSD)"
warm=$("$BENCH" "${E_FTP[@]}" list /many --repeat $((RUNS + 1)))
listed 10000 "$(tail -1 <<<"$warm")"
ENG_IN=$(tail -n "$RUNS" <<<"$warm" | awk '{print $2}' | median)
printf '| %-52s | %8s | %8s | %8s | %6.2f |\n' "FTP list 10,000, warm: pooled session vs a whole curl run" \
  "$REF" "-" "$ENG_IN" "$(calc "$REF / $ENG_IN")"

# --- memory and small listings ---------------------------------------------------------
# The misbehaving peer answers reads out of order and holds one back for 6 MiB
# of later answers at every 16 MiB: the engine keeps those answers in memory
# until the gap fills, so its file on disk is always a true prefix. One
# connection: this measures its in-order writer (the peer holds a read until
# the same connection asked for one 6 MiB further on).
E_HOSTILE=(127.0.0.1 "$SSH_PORT" sftp "$USER_HOSTILE" "$PASSWORD" - "$SSH_FP")
rss=$( { PELARIM_SFTP_DOWNLOAD_CHANNELS=1 /usr/bin/time -f '%M' "$BENCH" "${E_HOSTILE[@]}" get /reorder-big.bin "$DATA/reorder.out" >/dev/null; } 2>&1 | tail -1)
want=$("$PY" -c 'import hashlib,sys
h = hashlib.sha256(); block = bytes(range(251)) * 4096; left = 1 << 30
while left: n = min(left, len(block)); h.update(block[:n]); left -= n
print(h.hexdigest())')
[ "$(sha256sum < "$DATA/reorder.out" | cut -d" " -f1)" = "$want" ] || { echo "bench: reordered 1 GiB download differs" >&2; exit 1; }
rm -f "$DATA/reorder.out"
echo "Peak RSS during a 1 GiB SFTP download with reordered answers: $((rss / 1024)) MiB (limit 64 MiB)"
med=$("$BENCH" "${E_SFTP[@]}" list "$DATA/few" --repeat 21 | tail -20 | awk '{print $2}' | median)
echo "20 warm SFTP listings of 20 entries: median $(calc "$med * 1000") ms (limit 5 ms)"
