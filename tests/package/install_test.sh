#!/bin/sh
# Installs the built amd64 (or this machine's) packages with apt and uses them as a player and
# a game master would: the app's help and its demo up to the first frame, the world check on
# the shipped example, the server started from its installed unit's command line as its own
# user on a state folder, a login over HTTPS, and a backup of the running game opened with
# sqlite3. Needs root (it installs the packages on this machine).
#   install_test.sh [PACKAGE_DIR]     (default build/packages)
set -eu
cd "$(dirname "$0")/../.."
PKG_DIR=$(cd "${1:-build/packages}" && pwd)
ARCH=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l packaging/debian/changelog -SVersion)
app_deb=$PKG_DIR/fieldbook_${version}_$ARCH.deb
server_deb=$PKG_DIR/fieldbook-server_${version}_$ARCH.deb

fail() {
    echo "install test: FAIL: $*" >&2
    exit 1
}
step() {
    echo "install test: $*"
}
[ "$(id -u)" -eq 0 ] || fail "needs root to install packages"
[ -f "$app_deb" ] && [ -f "$server_deb" ] || fail "no packages in $PKG_DIR (run scripts/package.sh)"
./scripts/setup-package.sh

work=$(mktemp -d)
server_pid=
# The packages go again at the end (their user and its data stay, as Debian leaves them),
# unless FIELDBOOK_KEEP_INSTALLED=1.
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    if [ "${FIELDBOOK_KEEP_INSTALLED:-0}" != 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq fieldbook fieldbook-server \
            >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step "installing $(basename "$app_deb") $(basename "$server_deb")"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall --no-install-recommends \
    "$app_deb" "$server_deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
for p in fieldbook fieldbook-server; do
    [ "$(dpkg-query -W -f='${Version} ${Status}' "$p")" = "$version install ok installed" ] ||
        fail "$p $version is not installed"
done

step "desktop entry, metainfo and units as installed"
desktop-file-validate /usr/share/applications/fieldbook.desktop || fail "desktop-file-validate"
grep -qx 'X-Purism-FormFactor=Workstation;Mobile;' /usr/share/applications/fieldbook.desktop ||
    fail "the desktop entry does not offer the phone form factor"
appstreamcli validate --no-net /usr/share/metainfo/io.github.fieldbook.Fieldbook.metainfo.xml ||
    fail "appstreamcli validate"
for size in 32 48 64 128 256 512; do
    file "/usr/share/icons/hicolor/${size}x$size/apps/fieldbook.png" | grep -q "$size x $size" ||
        fail "no ${size}x$size icon"
done
units=/lib/systemd/system
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$units/fieldbook-server.service" "$units/fieldbook-backup.service" \
        "$units/fieldbook-backup.timer" || fail "systemd-analyze verify"
fi
man -w fieldbook >/dev/null && man -w fieldbook-server >/dev/null || fail "no man pages"

step "fieldbook --help"
fieldbook --help >"$work/help.txt" || fail "fieldbook --help exits $?"
grep -q -- "--demo" "$work/help.txt" || fail "fieldbook --help does not list --demo"

step "fieldbook --demo until its first frame"
# The app says "first frame" when asked to (and quits); otherwise Qt's render-loop log marks it.
FIELDBOOK_QUIT_AFTER_FIRST_FRAME=1 QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true" \
    fieldbook --demo >"$work/demo.log" 2>&1 &
demo_pid=$!
i=0
until grep -q -e "^first frame" -e "Frame rendered" "$work/demo.log"; do
    kill -0 "$demo_pid" 2>/dev/null || { cat "$work/demo.log"; fail "fieldbook --demo ended before its first frame"; }
    i=$((i + 1))
    [ $i -lt 600 ] || { kill "$demo_pid"; cat "$work/demo.log"; fail "no first frame within 60 s"; }
    sleep 0.1
done
kill -TERM "$demo_pid" 2>/dev/null || true
wait "$demo_pid" || true
grep -q "Demo server at 127.0.0.1:" "$work/demo.log" || fail "the demo did not start its server"

examples=/usr/share/fieldbook-server/examples
step "fieldbook-server check on $examples/demo.json"
fieldbook-server check --world "$examples/demo.json" || fail "world check"

step "the server from its unit's command line, as user fieldbook"
unit=$units/fieldbook-server.service
user=$(sed -n 's/^User=//p' "$unit")
[ "$user" = fieldbook ] && getent passwd fieldbook >/dev/null || fail "the unit's user $user does not exist"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$exec_start" ] || fail "no ExecStart in $unit"
# What systemd provides: the state and configuration roots (%S, %E; here fresh folders) and the
# environment the unit sets.
root=$work/root
config=$root/etc/fieldbook
state=$root/lib/fieldbook
mkdir -p "$config" "$state"
chmod 755 "$work" "$root" "$root/etc" "$root/lib"
cp "$examples/demo.json" "$config/world.json"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1" -keyout "$config/key.pem" -out "$config/cert.pem" \
    2>/dev/null || fail "openssl"
chgrp fieldbook "$config/key.pem" && chmod 640 "$config/key.pem"
chown fieldbook:fieldbook "$state" && chmod 750 "$state"
# The unit's specifiers and $$, as systemd fills them in (%% first, so %%S stays %S).
specifiers() {
    sed -e 's|%%|\x01|g' -e "s|%S|$root/lib|g" -e "s|%E|$root/etc|g" -e 's|\x01|%|g' \
        -e 's|\$\$|$|g'
}
exec_start=$(echo "$exec_start" | specifiers)
# The unit's ${VAR} and $VAR mean what they mean to the shell for these values.
env -i PATH=/usr/bin:/bin FIELDBOOK_LISTEN=127.0.0.1:0 FIELDBOOK_OPTIONS= \
    setpriv --reuid=fieldbook --regid=fieldbook --init-groups \
    sh -c "exec $exec_start" >"$work/server.log" 2>&1 &
server_pid=$!
i=0
until grep -q "serving https://" "$work/server.log"; do
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; server_pid=; fail "the server ended"; }
    i=$((i + 1))
    [ $i -lt 300 ] || { cat "$work/server.log"; fail "the server did not start within 30 s"; }
    sleep 0.1
done
[ "$(stat -c %U "/proc/$server_pid")" = fieldbook ] || fail "the server does not run as fieldbook"
[ -f "$state/game.sqlite" ] || fail "no game database in the state folder"
# Port 0 above: the server took a free one and names it.
port=$(sed -n 's|.*serving https://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/server.log")

step "login over HTTPS as player 2"
base=https://127.0.0.1:$port
curl -sS --cacert "$config/cert.pem" -c "$work/cookies" -o "$work/login.json" -w '%{http_code}' \
    -H 'Content-Type: application/json' -d '{"pk": 2, "password": "2222"}' "$base/api/login/" \
    >"$work/status" || fail "curl login"
[ "$(cat "$work/status")" = 200 ] || { cat "$work/login.json"; fail "login answered $(cat "$work/status")"; }
curl -sS --cacert "$config/cert.pem" -b "$work/cookies" -o "$work/player.json" -w '%{http_code}' \
    "$base/api/player/2/" >"$work/status" || fail "curl player"
[ "$(cat "$work/status")" = 200 ] || fail "the player's own record answered $(cat "$work/status")"
curl -sS --cacert "$config/cert.pem" -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
    -d '{"pk": 2, "password": "9999"}' "$base/api/login/" >"$work/status" || fail "curl login"
[ "$(cat "$work/status")" != 200 ] || fail "a wrong PIN logged in"

step "a backup of the running game, from the backup unit's command line"
backup_unit=$units/fieldbook-backup.service
backup_start=$(sed -n 's/^ExecStart=//p' "$backup_unit" | specifiers)
mkdir -p "$state/backups" && chown fieldbook:fieldbook "$state/backups"
env -i PATH=/usr/bin:/bin \
    setpriv --reuid=fieldbook --regid=fieldbook --init-groups \
    sh -c "$backup_start" || fail "the backup command"
copy=$(ls "$state"/backups/game-*.sqlite)
[ "$(echo "$copy" | wc -l)" = 1 ] || fail "expected one backup, got: $copy"
kill -0 "$server_pid" || fail "the server stopped during the backup"
[ "$(sqlite3 -readonly "$copy" 'PRAGMA integrity_check')" = ok ] || fail "the copy is damaged"
[ "$(sqlite3 -readonly "$copy" 'SELECT count(*) FROM players')" = 6 ] || fail "the copy lacks the players"
[ "$(sqlite3 -readonly "$copy" 'SELECT count(*) FROM sessions WHERE player = 2')" -ge 1 ] ||
    fail "the copy lacks the login just made"

step "stopping the server"
kill -TERM "$server_pid"
wait "$server_pid" || fail "the server exited with $?"
server_pid=
grep -q "stopping" "$work/server.log" || fail "the server did not stop on SIGTERM"
step "passed"
