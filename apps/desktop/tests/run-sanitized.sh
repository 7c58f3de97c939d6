#!/usr/bin/env bash
# Builds the app and binding tests with AddressSanitizer and UBSan (the
# "asan" preset's settings) in a tree of their own and runs them there; the
# engine's own tests run sanitized in engine/tests/run-sanitized.sh.
# Usage: run-sanitized.sh SOURCE_DIR BUILD_DIR [ENGINE_LIBRARY]   (JOBS=n limits parallel work)
# ENGINE_LIBRARY: a libpelarim.so built elsewhere (the main tree's), used
# instead of building the engine here once more; the engine's own sanitized
# run (engine_sanitized) covers the engine.
set -euo pipefail
SRC="$1"
BUILD="$2"
ENGINE="${3:-}"
JOBS="${JOBS:-$(nproc)}"
# Each phase says how long it took, so a slower one shows in the log.
phase() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  echo "app_sanitized: $name took $((SECONDS - start)) s"
}
options=(-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON)
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ -n "$ENGINE" ]]; then
  options+=(-DQV_BUILD_ENGINE=OFF "-DQV_ENGINE_LIBRARY=$ENGINE")
fi
phase configure cmake -S "$SRC" -B "$BUILD" -G Ninja "${options[@]}" >/dev/null
# Only what the tests run here need: no engine, no engine tests, no
# benchmarks, and of the end-to-end tests against the engine's servers only
# the browser's (the main run has the rest) and the walk over every control.
e2e=()
[[ -n "$ENGINE" ]] && e2e=(quorvanth_app_e2e_tests quorvanth_control_walk_tests)
phase build cmake --build "$BUILD" -j "$JOBS" --target \
  quorvanth_app_tests quorvanth_core_tests quorvanth_core_engine_tests quorvanth_screenshots \
  quorvanth quorvanth_icons l10n_generated_code_tests \
  quorvanth_app_account_tests quorvanth-account-service account_service_tests "${e2e[@]}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$SRC/apps/desktop/tests/lsan.supp"
export QT_QPA_PLATFORM=offscreen
# Left to the main run: the engine's tests (sanitized on their own), the
# end-to-end tests against the engine's servers (but one, below),
# the window-manager test (the X keyboard library trips the sanitizer inside
# Qt's start-up), the shuffled one-process run of the app tests (each of them
# runs here on its own already; all in one sanitized process outlast the
# timeout) and any other test whose executable this tree does not build.
# No test is run twice: a failure that passes on a second try is a fault.
phase tests ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600 \
  -E '^(engine|app\.e2e\.|quorvanth_app_e2e|title_strip_under_window_manager|compact_window_on_small_screen|app_tests_one_process_shuffled)|_NOT_BUILT$'
# Failing operations in a read-only folder, then menus, dialogs and leaving
# the route while they run: where a freed view would be touched; and every
# control of every page and dialog pressed once, wide and compact. Against
# the real engine, sshd and account service (ctest starts them).
if [[ -n "$ENGINE" ]]; then
  phase e2e ctest --test-dir "$BUILD" --output-on-failure --timeout 600 \
    -R '^app\.e2e\.(BrowserScreenE2E\.FailuresInAReadOnlyFolder|control_walk\.)'
fi
