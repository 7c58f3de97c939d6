#!/usr/bin/env bash
# Lists a 100,000-entry folder on the loopback sshd of tests/servers through
# the browser controller (browser_bench), next to the listing reply itself and
# to `sftp -b` listing the same folder, and end to end to the first frame of
# the rows with the longest UI-thread block on the way; medians of 5 rounds.
# Needs root (the test servers). Usage: bench/browser/run.sh [BUILD_DIR]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
BENCH="$BUILD/bin/browser_bench"
RUN=/tmp/quorvanth-browser-bench
ROUNDS="${ROUNDS:-5}"
COUNT="${COUNT:-100000}"

[ -x "$BENCH" ] || { echo "build browser_bench first (cmake --build $BUILD --target browser_bench)" >&2; exit 1; }
"$ROOT/tests/servers/start-servers.sh" "$RUN" >/dev/null
trap '"$ROOT/tests/servers/stop-servers.sh" "$RUN"' EXIT
while IFS='=' read -r k v; do printf -v "$k" '%s' "$v"; done < "$RUN/servers.env"

BIG="$HOME_KEY/big"
mkdir -p "$BIG"
# Files of varied sizes, some folders and hidden entries, as a real folder.
(cd "$BIG" && seq -f 'file-%06g.txt' 1 "$COUNT" | xargs touch \
  && seq -f '.hidden-%04g' 1 100 | xargs touch && seq -f 'dir-%04g' 1 100 | xargs mkdir \
  && for i in $(seq 1 500); do head -c $((i * 37)) /dev/zero > "file-$(printf %06d "$i").txt"; done)
chown -R "$USER_KEY:" "$BIG"
SSH_FP="$(ssh-keygen -lf "$HOST_KEY_PUB" | awk '{print $2}')"
KNOWN="$RUN/bench_known_hosts"
echo "[127.0.0.1]:$SSH_PORT $(cut -d' ' -f1,2 "$HOST_KEY_PUB")" > "$KNOWN"
echo "ls -l big" > "$RUN/bench.batch"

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

ref=$(for _ in $(seq "$ROUNDS"); do sftp_list; done | median)
out=$("$BENCH" "$RUN/servers.env" "$SSH_FP" "$BIG" "$ROUNDS")
get() { echo "$out" | awk -v k="$1" '$1==k{print $2}'; }
echo "entries: $(get entries)"
echo "| measurement (ms, median of $ROUNDS) | value | ratio to the listing reply | target |"
echo "|---|---|---|---|"
printf '| sftp -b "ls -l" of the folder (process, login, listing, printing) | %s | %.2f | |\n' "$ref" "$(calc "$ref / $(get reply)")"
printf '| listing reply (engine listing + entries) | %s | 1.00 | |\n' "$(get reply)"
printf '| reply → controller sorted model ready | %s | %.2f | < 300 |\n' "$(get model)" "$(calc "$(get model) / $(get reply)")"
printf '| navigate end to end (reply + model) | %s | %.2f | |\n' "$(get navigate)" "$(calc "$(get navigate) / $(get reply)")"
printf '| navigate → first frame showing the rows (offscreen file list) | %s | %.2f | |\n' "$(get frame)" "$(calc "$(get frame) / $(get reply)")"
printf '| longest UI-thread block from the request to that frame (CPU time) | %s | %.2f | < 50 |\n' "$(get stall)" "$(calc "$(get stall) / $(get reply)")"
printf '| the same block in wall time | %s | %.2f | |\n' "$(get stallwall)" "$(calc "$(get stallwall) / $(get reply)")"
printf '| re-sort by size | %s | %.2f | < 100 |\n' "$(get resort)" "$(calc "$(get resort) / $(get reply)")"
echo
echo "Longest UI-thread block (ms CPU, median of $ROUNDS) per step of the user, through the browser screen:"
echo "| step | compact (480 × 800) | desktop (1280 × 800) | target |"
echo "|---|---|---|---|"
for step in folder-shown search-keystroke search-cleared sort-change select-all bulk-download-10 hidden-toggle disconnect; do
  c=$(echo "$out" | awk -v s="$step" '$1=="step" && $2=="compact" && $3==s {print $4}')
  d=$(echo "$out" | awk -v s="$step" '$1=="step" && $2=="desktop" && $3==s {print $4}')
  printf '| %s | %s | %s | < 50 |\n' "$step" "${c:-–}" "${d:-–}"
done
