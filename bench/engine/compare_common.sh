# Sourced by the compare_*.sh benchmarks (after they set ROOT): starts the test
# servers, fills $DATA on tmpfs with a 512 MiB $DATA/src.bin, and stops and
# removes all of it on exit. Sets RUN, DATA, FP and the servers' variables;
# defines median, and start_rtt_proxy for PROXY_PORT, a 20 ms RTT way to sshd.
RUN=$(mktemp -d /tmp/pelarim-compare.XXXXXX); DATA=/dev/shm/pelarim-compare.$$
"$ROOT/tests/servers/start-servers.sh" "$RUN" >/dev/null
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; "$ROOT/tests/servers/stop-servers.sh" "$RUN" >/dev/null; rm -rf "$RUN" "$DATA"; }
trap cleanup EXIT
while IFS='=' read -r k v; do printf -v "$k" '%s' "$v"; done < "$RUN/servers.env"
mkdir -p "$DATA"; chmod 777 "$DATA"
head -c 512M /dev/urandom > "$DATA/src.bin"; chmod 644 "$DATA/src.bin"
FP=$(ssh-keygen -lf "$HOST_KEY_PUB" | awk '{print $2}')
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
start_rtt_proxy() {
  mkfifo "$DATA/proxy.fifo"
  /usr/bin/python3 "$ROOT/tests/servers/tcp_proxy.py" "$SSH_PORT" --rtt-ms 20 </dev/null > "$DATA/proxy.fifo" &
  pids+=($!)
  read -r PROXY_PORT < "$DATA/proxy.fifo"
}
