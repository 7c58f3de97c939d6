#!/usr/bin/env bash
# Runs transfers_ui_bench under xcb on its own Xvfb (a free display that Xvfb
# picks itself), then stops that server.
# Usage: bench/transfers_ui/run.sh [BUILD_DIR] [seconds] [transfers]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
BENCH="$BUILD/bin/transfers_ui_bench"
[ -x "$BENCH" ] || { echo "build transfers_ui_bench first (cmake --build $BUILD --target transfers_ui_bench)" >&2; exit 1; }

DISPLAY_FILE="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$DISPLAY_FILE" 2>/dev/null &
XVFB_PID=$!
trap 'kill "$XVFB_PID" 2>/dev/null || true; rm -f "$DISPLAY_FILE"' EXIT
for _ in $(seq 100); do
  [ -s "$DISPLAY_FILE" ] && break
  sleep 0.05
done
[ -s "$DISPLAY_FILE" ] || { echo "Xvfb did not start" >&2; exit 1; }
echo "uptime: $(uptime)"
DISPLAY=":$(head -n1 "$DISPLAY_FILE")" QT_QPA_PLATFORM=xcb "$BENCH" "${2:-10}" "${3:-10000}"
