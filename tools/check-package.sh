#!/usr/bin/env bash
# Builds the Debian package (tools/check-package.sh [build folder]) and checks it
# as Debian's tools do: lintian --pedantic, desktop-file-validate on the desktop
# entry and appstreamcli validate on the metainfo, all as the package ships them.
# Exits non-zero on any finding that packaging/debian/lintian-overrides does not explain.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:-$root/build/package}"
"$root/tools/install-deps.sh"

VESSA_BUILD_TARGETS=vessa "$root/tools/build.sh" "$folder" Release \
    -DVESSA_BUILD_TESTS=OFF -DVESSA_WITH_STORE_SERVICE=OFF
rm -f "$folder"/vessa*.deb "$folder"/vessa.debug
(cd "$folder" && cpack -G DEB >/dev/null)

deb=$(ls "$folder"/vessa_*.deb)
unpacked="$folder/unpacked"
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"

status=0
echo "== lintian --pedantic $(basename "$deb")"
# Root is fine here: lintian only unpacks and reads. Every level counts as a finding.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
        "$deb" || status=1

# The program ships stripped; its symbols were split off beside the package.
echo "== debug symbols"
kind=$(file "$unpacked/usr/bin/vessa")
sections=$(readelf --sections --wide "$folder/vessa.debug" 2>/dev/null || true)
if [[ "$kind" != *", stripped"* || "$sections" != *" .debug_info "* ]]; then
    echo "usr/bin/vessa is not stripped, or $folder/vessa.debug holds no debug information"
    status=1
fi

# One version everywhere: the VERSION file, the package and what its program says.
echo "== version"
version=$(head -n1 "$root/VERSION")
packaged=$(dpkg-deb -f "$deb" Version)
says=$(DISPLAY= "$unpacked/usr/bin/vessa" --version 2>/dev/null || true)
if [[ "$packaged" != "$version" || "$says" != "vessa $version" ]]; then
    echo "VERSION says $version, the package $packaged, its program '$says'"
    status=1
fi

echo "== desktop-file-validate"
for entry in "$unpacked"/usr/share/applications/*.desktop; do
    out=$(desktop-file-validate "$entry" 2>&1) || status=1
    [ -z "$out" ] || { echo "$out"; status=1; }
done

echo "== appstreamcli validate"
appstreamcli validate --no-net --explain "$unpacked"/usr/share/metainfo/*.metainfo.xml || status=1

[ "$status" -eq 0 ] && echo "== package checks: ok"
exit "$status"
