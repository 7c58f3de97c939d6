#!/usr/bin/env bash
# Runs the app, binding and account service tests in the sanitized tree
# (AddressSanitizer and UBSan), which tests/sanitized/build-tree.sh built; the
# engine's own tests run there in engine/tests/run-sanitized.sh.
# Usage: run-sanitized.sh SOURCE_DIR BUILD_DIR   (JOBS=n limits parallel work)
set -euo pipefail
SRC="$1"
BUILD="$2"
JOBS="${JOBS:-$(nproc)}"
# Each phase says how long it took, so a slower one shows in the log.
phase() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  echo "app_sanitized: $name took $((SECONDS - start)) s"
}
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$SRC/apps/desktop/tests/lsan.supp"
export QT_QPA_PLATFORM=offscreen
# Not run here: the engine's tests (engine_sanitized runs them in this tree).
# Left to the main run: the end-to-end tests against the engine's servers
# (but those below), the window-manager test (the X keyboard library trips
# the sanitizer inside Qt's start-up), the shuffled one-process run of the app tests (each of them
# runs here on its own already; all in one sanitized process outlast the
# timeout) and any other test whose executable this tree does not build.
# No test is run twice: a failure that passes on a second try is a fault.
phase tests ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600 \
  -E '^(engine|app\.e2e\.|quorvanth_app_e2e|title_strip_under_window_manager|compact_window_on_small_screen|app_tests_one_process_shuffled)|_NOT_BUILT$'
# Failing operations in a read-only folder, then menus, dialogs and leaving
# the route while they run: where a freed view would be touched; and every
# control of every page and dialog pressed once, wide and compact. Against
# the real engine, sshd and account service (ctest starts the account
# service; the calling run, the servers).
phase e2e ctest --test-dir "$BUILD" --output-on-failure --timeout 600 \
  -R '^app\.e2e\.(BrowserScreenE2E\.FailuresInAReadOnlyFolder|control_walk\.)'
