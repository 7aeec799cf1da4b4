#!/usr/bin/env bash
# Builds the Windows client a second time and checks that vessa.exe, the zip and the
# setup come out byte for byte as build/windows holds them (run tools/build-windows.sh
# first). The second build starts from nothing in another folder: a copy of the
# tree's files at another path, a new build folder, and no ccache, so that neither
# a path of this machine nor a cached object can make the two agree by chance. It
# shares the Windows libraries with the first, which depend only on their recipe
# and are built once per machine (see tools/build-windows.sh); building them twice
# as well would add their whole build time again for code that is not ours.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
first="$root/build/windows"
again="$root/build/windows-again"
artefacts=(vessa-windows/vessa.exe vessa-windows.zip "vessa-setup-*.exe")

[ -d "$first" ] || { echo "no first build in $first: run tools/build-windows.sh" >&2; exit 1; }
# The copy has no history to take the commit's time from.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}"

# The tree's own files as they are now (committed or not), without build/.
rm -rf "$again"
mkdir -p "$again"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -C "$again" -xf -

# The first build's Wine prefix: nothing of the client's build runs under Wine
# without the test programs, and so the copy needs no prefix of its own.
CCACHE_DISABLE=1 WINEPREFIX="${WINEPREFIX:-$first/wine}" "$again/tools/build-windows.sh" -DVESSA_BUILD_TESTS=OFF >/dev/null

failed=0
for pattern in "${artefacts[@]}"; do
    # shellcheck disable=SC2086 # the setup's name has its version in it
    for file in $(cd "$first" && ls $pattern); do
        one="$(sha256sum <"$first/$file" | cut -d' ' -f1)"
        two="$(sha256sum <"$again/build/windows/$file" | cut -d' ' -f1)"
        if [ "$one" = "$two" ]; then
            echo "igual: $file $one"
        else
            echo "DIFERENTE: $file $one / $two" >&2
            cmp -l "$first/$file" "$again/build/windows/$file" | head -n 20 >&2 || true
            failed=1
        fi
    done
done

[ "$failed" = 0 ] && rm -rf "$again"
exit "$failed"
