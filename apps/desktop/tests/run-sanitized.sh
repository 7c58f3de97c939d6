#!/usr/bin/env bash
# Builds the app and binding tests with AddressSanitizer and UBSan (the
# "asan" preset's settings) in a tree of their own and runs them there; the
# engine's own tests run sanitized in engine/tests/run-sanitized.sh.
# Usage: run-sanitized.sh SOURCE_DIR BUILD_DIR   (JOBS=n limits parallel work)
set -euo pipefail
SRC="$1"
BUILD="$2"
JOBS="${JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON "${launcher[@]}" >/dev/null
# Only what the app and binding tests need, so the engine's tests are not
# built a second time.
cmake --build "$BUILD" -j "$JOBS" --target \
  quorvanth_app_tests quorvanth_core_tests quorvanth_core_engine_tests quorvanth_screenshots \
  quorvanth quorvanth_icons l10n_generated_code_tests
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# Left to the main run: the engine's tests (sanitized on their own), the
# account service's tests (a program of its own), the end-to-end tests (they
# need the main run's servers), the window-manager test (the X keyboard
# library trips the sanitizer inside Qt's start-up) and any other test whose
# executable this tree does not build.
exec ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600 \
  -E '^(engine|account_service|app\.e2e\.|quorvanth_app_e2e|title_strip_under_window_manager)|_NOT_BUILT$'
