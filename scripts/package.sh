#!/bin/sh
# Makes the fieldbook and fieldbook-server Debian packages from a tree that is already built
# (BUILD_DIR, default build; ./scripts/test.sh builds it), without compiling anything again,
# and checks them with lintian. ARCH names the tree's architecture (default: this machine's;
# scripts/package-arm64.sh passes arm64 for its cross-built tree). The .deb files go to
# OUT_DIR (default BUILD_DIR/packages).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-package.sh
SOURCE_DIR=$(pwd)
BUILD_DIR=$(cd "${BUILD_DIR:-build}" && pwd)
ARCH=${ARCH:-$(dpkg --print-architecture)}
OUT_DIR=${OUT_DIR:-$BUILD_DIR/packages}
mkdir -p "$OUT_DIR"
OUT_DIR=$(cd "$OUT_DIR" && pwd)

for target in src/app/fieldbook server/fieldbook-server; do
    if [ ! -x "$BUILD_DIR/$target" ]; then
        echo "package: $BUILD_DIR/$target is missing: build the tree first" >&2
        exit 1
    fi
done
version=$(dpkg-parsechangelog -l packaging/debian/changelog -SVersion)
project=$(sed -n 's/^project(fieldbook VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project" ]; then
    echo "package: packaging/debian/changelog says $version, CMakeLists.txt $project" >&2
    exit 1
fi

# Programs of a foreign tree run under user-mode emulation (for the man pages).
RUN=
if [ "$ARCH" != "$(dpkg --print-architecture)" ]; then
    RUN=qemu-$(dpkg-architecture -a"$ARCH" -qDEB_HOST_GNU_CPU 2>/dev/null)-static
fi

# The debian folder is put together in the build tree, so the source tree stays clean and two
# architectures can be packaged side by side.
stage=$BUILD_DIR/debian-stage
rm -rf "$stage"
mkdir -p "$stage"
cp -r packaging/debian "$stage/debian"
cp packaging/systemd/fieldbook-server.service "$stage/debian/fieldbook-server.service"
cp packaging/systemd/fieldbook-backup.service "$stage/debian/fieldbook-server.fieldbook-backup.service"
cp packaging/systemd/fieldbook-backup.timer "$stage/debian/fieldbook-server.fieldbook-backup.timer"
cp packaging/fieldbook-server.default "$stage/debian/fieldbook-server.default"
rm -f "$OUT_DIR"/fieldbook*_"$ARCH".deb "$OUT_DIR"/fieldbook*_"$ARCH".ddeb

(cd "$stage" && FB_SOURCE_DIR="$SOURCE_DIR" FB_BUILD_DIR="$BUILD_DIR" FB_OUT_DIR="$OUT_DIR" \
    FB_RUN="$RUN" dpkg-architecture -a"$ARCH" -f -c debian/rules binary)

debs=$(ls "$OUT_DIR"/fieldbook_"$version"_"$ARCH".deb "$OUT_DIR"/fieldbook-server_"$version"_"$ARCH".deb)
# Errors fail the run; warnings are shown.
# shellcheck disable=SC2086
lintian --fail-on error $debs
echo "package: $debs"
