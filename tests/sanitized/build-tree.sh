#!/usr/bin/env bash
# Configures and builds the sanitized tree (AddressSanitizer and UBSan, the
# "asan" preset's settings, debug information as line tables) with the given
# targets; its tests use the test servers in SERVERS_DIR, which the calling
# ctest run starts.
# Usage: build-tree.sh SOURCE_DIR BUILD_DIR SERVERS_DIR TARGET...   (JOBS=n limits parallel work)
set -euo pipefail
SRC="$1"
BUILD="$2"
SERVERS="$3"
shift 3
JOBS="${JOBS:-$(nproc)}"
phase() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  echo "sanitized_tree: $name took $((SECONDS - start)) s"
}
# Line tables only (-g1): the sanitizers' reports still name file and line,
# and the tree compiles in far less time than with full debug information.
options=(-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DPELARIM_SANITIZE=ON -DQV_DEBUG_INFO=lines
  "-DQV_TEST_SERVERS_EXTERNAL=$SERVERS")
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
phase configure cmake -S "$SRC" -B "$BUILD" -G Ninja "${options[@]}" >/dev/null
phase build cmake --build "$BUILD" -j "$JOBS" --target "$@"
