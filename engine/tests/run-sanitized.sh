#!/usr/bin/env bash
# Runs the engine's tests in the sanitized tree (AddressSanitizer and UBSan),
# which tests/sanitized/build-tree.sh built: all of them, the servers'
# integration tests against the set the calling ctest run started.
# Usage: run-sanitized.sh BUILD_DIR   (JOBS=n limits parallel work)
set -euo pipefail
BUILD="$1"
JOBS="${JOBS:-$(nproc)}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
start=$SECONDS
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600 -R '^engine[._]'
echo "engine_sanitized: tests took $((SECONDS - start)) s"
