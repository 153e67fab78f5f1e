#!/usr/bin/env bash
# CI: builds the Debian package and checks it: its desktop entry, its AppStream metainfo,
# lintian (errors fail, warnings are shown), and that the programs unpacked from it run.
# Usage: scripts/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh dpkg-dev file desktop-file-utils appstream lintian

deb="$(scripts/package.sh | tail -n 1)"
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

echo "== desktop-file-validate"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
echo "== appstreamcli validate"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
echo "== lintian"
lintian --fail-on error --display-level ">=warning" "$deb"

echo "== the unpacked programs"
version="$(dpkg-deb --field "$deb" Version)"
flash_version="$("$unpacked"/usr/bin/brindle-flash --version)"
echo "$flash_version"
gui_version="$("$unpacked"/usr/bin/brindle-gui --version)"
echo "$gui_version"
devsim_version="$("$unpacked"/usr/bin/brindle-devsim --version)"
echo "$devsim_version"
for program in flash gui devsim; do
    line="${program}_version"
    [[ "${!line}" == "brindle-$program $version (revision "?*")" ]] ||
        { echo "brindle-$program --version names no $version and revision" >&2; exit 1; }
done
"$unpacked"/usr/bin/brindle-devsim --help >/dev/null
echo "Package checked: $deb"
