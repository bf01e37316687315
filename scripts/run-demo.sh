#!/bin/sh
# Builds the app and starts it on its embedded demo server. Without a display it runs under Xvfb.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" -j "$(nproc)" --target fieldbook
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    exec xvfb-run -a -s "-screen 0 1080x1920x24" "$BUILD_DIR/src/app/fieldbook" --demo "$@"
fi
exec "$BUILD_DIR/src/app/fieldbook" --demo "$@"
