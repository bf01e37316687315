#!/bin/sh
# Builds the server and HTTP client tests with the thread sanitizer and runs them. A race in
# the project's own code fails the run; scripts/tsan.supp silences reports from inside Qt
# only, each with its reason. Extra arguments go to ctest.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-tsan}
cmake -S . -B "$BUILD_DIR" -G Ninja -DFIELDBOOK_WERROR=${FIELDBOOK_WERROR:-ON} \
    -DFIELDBOOK_SANITIZE_THREAD=ON -DFIELDBOOK_BUILD_BENCH=OFF ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" \
    --target server_tests server_backup_tests platform_http_tests data_tests
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
# Qt starts a child process (the sticker test's pdftoppm) with a clone that shares the parent's
# memory until exec, so the sanitizer's after-fork mark lands in the test process itself and
# would end it at its next thread; the child only execs, so that check is off.
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 die_after_fork=0 suppressions=$(pwd)/scripts/tsan.supp"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${JOBS:-$(nproc)}" \
    -R '^(server_tests|server_backup_tests|platform_http_tests|data_tests)$' "$@"
