#!/bin/sh
# Builds everything and runs every test headless. Extra arguments go to ctest (for example -L data).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DFIELDBOOK_WERROR=${FIELDBOOK_WERROR:-ON} ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
