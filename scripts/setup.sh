#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need (libzbar-dev only for
# the QR benchmark's baseline; the app never links it). Idempotent: when every
# package is already present it only checks and returns.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config git
qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-l10n-tools
qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
qml6-module-qtquick-window qml6-module-qtquick-layouts qml6-module-qtqml-workerscript
qml6-module-qtmultimedia qt6-multimedia-dev qt6-connectivity-dev
qtkeychain-qt6-dev nlohmann-json3-dev libzxing-dev libbox2d-dev
libcpp-httplib-dev libsqlite3-dev libssl-dev
libgtest-dev libgmock-dev libbenchmark-dev
libzbar-dev
xvfb xauth fonts-dejavu-core poppler-utils python3 python3-jsonschema
chromium chromium-driver python3-selenium
clang libclang-rt-14-dev
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "setup: all packages present"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
echo "setup: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
