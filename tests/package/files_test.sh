#!/bin/sh
# The packaging's own files, before any package: the desktop entry, the AppStream metainfo and
# its screenshots, the systemd units. Exit 77 (skipped) when the checkers are not installed
# (scripts/setup-package.sh installs them).
set -eu
cd "$(dirname "$0")/../../packaging"
for tool in desktop-file-validate appstreamcli file; do
    command -v "$tool" >/dev/null || { echo "files test: $tool is not installed"; exit 77; }
done
fail() {
    echo "files test: FAIL: $*" >&2
    exit 1
}
desktop-file-validate fieldbook.desktop || fail "desktop-file-validate"
grep -qx 'Exec=fieldbook --demo' fieldbook.desktop || fail "no demo action"
metainfo=io.github.fieldbook.Fieldbook.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# Every screenshot the metainfo names is committed here, at the size it states.
sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/packaging/\(screenshots/[^<]*\)</image>.*|\1 \2 \3|p' \
    "$metainfo" >"${TMPDIR:-/tmp}/fieldbook-shots.$$"
[ -s "${TMPDIR:-/tmp}/fieldbook-shots.$$" ] || fail "the metainfo names no screenshots"
while read -r w h shot; do
    file "$shot" | grep -q "PNG image data, $w x $h" || fail "$shot is not a $w x $h PNG"
done <"${TMPDIR:-/tmp}/fieldbook-shots.$$"
rm -f "${TMPDIR:-/tmp}/fieldbook-shots.$$"
if command -v systemd-analyze >/dev/null; then
    # Before installation the program and its man page are not in place; those complaints only.
    out=$(systemd-analyze verify systemd/fieldbook-server.service systemd/fieldbook-backup.service \
        systemd/fieldbook-backup.timer 2>&1 | grep -v -e "is not executable" -e "Command 'man " || true)
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
fi
echo "files test: passed"
