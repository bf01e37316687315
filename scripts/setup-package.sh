#!/bin/sh
# Installs the Debian packages that packaging, its checks and the install test need, beside
# those of scripts/setup.sh. Idempotent like it.
set -eu
PACKAGES="
debhelper lintian help2man librsvg2-bin desktop-file-utils appstream
sqlite3 curl openssl file systemd man-db
"
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
echo "setup-package: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
