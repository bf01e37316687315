#!/bin/sh
# Cross-builds Fieldbook for arm64 on an amd64 Debian 12 machine with Debian's multiarch (the
# :arm64 library and Qt development packages beside the host's, Qt's tools from the host
# through QT_HOST_PATH), runs the common, data and server tests under qemu-aarch64-static and
# makes the arm64 packages with scripts/package.sh. As root; BUILD_DIR defaults to build-arm64,
# JOBS to the number of processors.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/setup-package.sh
BUILD_DIR=${BUILD_DIR:-build-arm64}

# The arm64 side of the build's libraries. The Qt tools (moc, rcc, qmllint) and the
# header-only libraries come from the host packages scripts/setup.sh installs.
ARM64_PACKAGES="
crossbuild-essential-arm64 qemu-user-static
qt6-base-dev:arm64 qt6-declarative-dev:arm64 qt6-multimedia-dev:arm64 qt6-connectivity-dev:arm64
qtkeychain-qt6-dev:arm64 libzxing-dev:arm64 libbox2d-dev:arm64 libcpp-httplib-dev:arm64
libsqlite3-dev:arm64 libssl-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
"
missing=""
for p in $ARM64_PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
    apt-get update -qq
    # Multiarch keeps one version of a library for both architectures: apt may upgrade the
    # amd64 side to match, but it must never remove a package to make room.
    # shellcheck disable=SC2086
    if apt-get install -s --no-install-recommends $missing | grep -q '^Remv'; then
        apt-get install -s --no-install-recommends $missing | grep '^Remv' >&2
        echo "package-arm64: installing the arm64 packages would remove the above; stopping" >&2
        exit 1
    fi
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
fi

# Test programs start the server executable themselves: arm64 programs must run by exec, as
# Debian's systemd-binfmt sets up at boot for qemu-user-static.
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    [ -e /proc/sys/fs/binfmt_misc/register ] ||
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    cat /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register
fi

start=$(date +%s)
# Debian's build flags for arm64 (hardening: fortified functions, stack protector, full RELRO
# with immediate binding), read by CMake when it first configures the tree.
eval "$(DEB_HOST_ARCH=arm64 DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh |
    grep -e "^export CXXFLAGS=" -e "^export LDFLAGS=" -e "^export CPPFLAGS=")"
export CXXFLAGS="${CXXFLAGS:-} ${CPPFLAGS:-}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=packaging/aarch64-linux-gnu.cmake \
    -DFIELDBOOK_WERROR=${FIELDBOOK_WERROR:-ON} -DFIELDBOOK_BUILD_BENCH=OFF ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}"
built=$(date +%s)

for program in src/app/fieldbook server/fieldbook-server modules/fieldbook_device_camera.so; do
    file -L "$BUILD_DIR/$program" | grep -q "ARM aarch64" || {
        file -L "$BUILD_DIR/$program"
        echo "package-arm64: $program is not an aarch64 binary" >&2
        exit 1
    }
done
# CMAKE_CROSSCOMPILING_EMULATOR puts qemu-aarch64-static in front of each test. Qt starts
# processes with clone(CLONE_PIDFD), which qemu-user (Debian 12's 7.2) refuses, so QProcess
# cannot start a program under it; the one test that needs it (it renders the printed sheet
# with pdftoppm) is left out here and said so. It runs in the amd64 build.
skipped=WorldCodes.PrintedStickersReadBackAsTheWorldsCodes
echo "package-arm64: not run under qemu (QProcess cannot start programs there): $skipped"
GTEST_FILTER=-$skipped QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${JOBS:-$(nproc)}" -L '^(common|data|server)$'
tested=$(date +%s)

ARCH=arm64 BUILD_DIR="$BUILD_DIR" ./scripts/package.sh
for deb in "$BUILD_DIR"/packages/fieldbook_*_arm64.deb "$BUILD_DIR"/packages/fieldbook-server_*_arm64.deb; do
    dpkg-deb -x "$deb" "$BUILD_DIR/packages/check"
done
find "$BUILD_DIR/packages/check" -type f -exec file {} + | grep ELF | grep -v "ARM aarch64" && {
    echo "package-arm64: a packaged binary is not aarch64" >&2
    exit 1
}
rm -rf "$BUILD_DIR/packages/check"
done_at=$(date +%s)
echo "package-arm64: build $((built - start)) s, tests under qemu $((tested - built)) s," \
    "packages $((done_at - tested)) s"
