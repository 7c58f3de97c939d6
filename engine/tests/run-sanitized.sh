#!/usr/bin/env bash
# Builds the engine and its tests with AddressSanitizer and UBSan in a tree of
# their own and runs them there. Usage: run-sanitized.sh ENGINE_SOURCE BUILD_DIR
set -euo pipefail
SRC="$1"
BUILD="$2"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELARIM_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 600
