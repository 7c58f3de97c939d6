#!/usr/bin/env bash
# Connects to the loopback sshd of tests/servers and lists the start folder
# (1,000 entries) through the app's servers layer, next to `sftp -b` doing the
# same, both with the same key and the host key already trusted; median of 7
# cold runs (a new process each), and the median of warm re-listings.
# Needs root (the test servers). Usage: bench/servers/run.sh [BUILD_DIR]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
BENCH="$BUILD/bin/servers_bench"
RUN=/tmp/quorvanth-servers-bench
RUNS="${RUNS:-7}"

[ -x "$BENCH" ] || { echo "build servers_bench first (cmake --build $BUILD --target servers_bench)" >&2; exit 1; }
"$ROOT/tests/servers/start-servers.sh" "$RUN" >/dev/null
trap '"$ROOT/tests/servers/stop-servers.sh" "$RUN"' EXIT
while IFS='=' read -r k v; do printf -v "$k" '%s' "$v"; done < "$RUN/servers.env"

(cd "$HOME_KEY" && seq -f 'file-%04g.txt' 1 1000 | xargs touch && chown "$USER_KEY:" file-*.txt)
SSH_FP="$(ssh-keygen -lf "$HOST_KEY_PUB" | awk '{print $2}')"
KNOWN="$RUN/bench_known_hosts"
echo "[127.0.0.1]:$SSH_PORT $(cut -d' ' -f1,2 "$HOST_KEY_PUB")" > "$KNOWN"
echo "ls -l" > "$RUN/bench.batch"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
calc() { awk "BEGIN { printf \"%.3f\\n\", $1 }"; }
sftp_list() {
  local s e
  s=$(date +%s.%N)
  sftp -q -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$KNOWN" -i "$KEY_ED25519" -b "$RUN/bench.batch" \
    -P "$SSH_PORT" "$USER_KEY@127.0.0.1" >/dev/null
  e=$(date +%s.%N)
  calc "($e - $s) * 1000"
}

ref=$(for _ in $(seq "$RUNS"); do sftp_list; done | median)
app=$(for _ in $(seq "$RUNS"); do "$BENCH" "$RUN/servers.env" "$SSH_FP" 1 | awk '$1=="cold"{print $2}'; done | median)
out=$("$BENCH" "$RUN/servers.env" "$SSH_FP" 50)
warm=$(echo "$out" | awk '$1=="warm"{print $2}')
raw=$(echo "$out" | awk '$1=="engine"{print $2}')
echo "| measurement (ms, median) | sftp -b | app | ratio (target) |"
echo "|---|---|---|---|"
printf '| connect and list the start folder, 1,000 entries, cold | %s | %s | %.2f (≥ 1.0) |\n' "$ref" "$app" "$(calc "$ref / $app")"
printf '| re-list the same folder on the pooled session, 50 rounds | — | %s | (< 5 ms) |\n' "$warm"
printf '| the same re-listing straight from the engine API | — | %s | |\n' "$raw"
