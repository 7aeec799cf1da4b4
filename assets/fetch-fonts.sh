#!/bin/sh
# Fetches the open fonts from the npm registry and turns them into the four
# TrueType files the program compiles in, each with the Latin and Latin
# Extended subsets merged into one font:
#   montserrat460.ttf montserrat600.ttf montserrat700.ttf michroma.ttf
#
# usage: fetch-fonts.sh OUTDIR [CACHEDIR]
#
# The package tarballs are pinned by version and checked against their
# SHA-256, so a changed upload is refused rather than compiled in. They are
# kept in CACHEDIR (default OUTDIR/.npm-cache); a second run with the fonts
# already present does nothing.
set -eu

MONTSERRAT_PKG="@fontsource-variable/montserrat@5.3.0"
MONTSERRAT_TGZ="fontsource-variable-montserrat-5.3.0.tgz"
MONTSERRAT_SHA256="d51603ef08d0087a07497488cf20007b3499fd4f4466c8a791389468bc941dfb"
MONTSERRAT_SUBSETS="latin latin-ext"   # files/montserrat-SUBSET-wght-normal.woff2

MICHROMA_PKG="@fontsource/michroma@5.3.0"
MICHROMA_TGZ="fontsource-michroma-5.3.0.tgz"
MICHROMA_SHA256="8e4b794f563bc85a5ffc59287fb46fd17ea1990f601b7abe172f8a5389a701ec"
MICHROMA_SUBSETS="latin latin-ext"     # files/michroma-SUBSET-400-normal.woff2

# Debian's Python is the one with fontTools; another python3 may come first on PATH.
PYTHON=${VESSA_PYTHON:-/usr/bin/python3}
# The build passes the tools it found; run alone, the script looks on PATH.
NPM=${VESSA_NPM:-npm}
WOFF2_DECOMPRESS=${VESSA_WOFF2_DECOMPRESS:-woff2_decompress}

die()
{
    echo "fetch-fonts: $*" >&2
    exit 1
}

[ $# -ge 1 ] || die "usage: fetch-fonts.sh OUTDIR [CACHEDIR]"
OUT=$1
CACHE=${2:-$OUT/.npm-cache}

all_present()
{
    for f in montserrat460.ttf montserrat600.ttf montserrat700.ttf michroma.ttf montserrat-OFL.txt michroma-OFL.txt; do
        [ -s "$OUT/$f" ] || return 1
    done
    return 0
}

if all_present; then
    exit 0
fi

command -v "$NPM" >/dev/null 2>&1 || die "npm not found (Debian package: npm)"
command -v tar >/dev/null 2>&1 || die "tar not found"
command -v sha256sum >/dev/null 2>&1 || die "sha256sum not found (Debian package: coreutils)"
command -v "$WOFF2_DECOMPRESS" >/dev/null 2>&1 || die "woff2_decompress not found (Debian package: woff2)"
[ -x "$PYTHON" ] || die "$PYTHON not found (Debian package: python3)"
"$PYTHON" -c "import fontTools.varLib.instancer" 2>/dev/null \
    || die "fontTools missing for $PYTHON (Debian package: python3-fonttools)"

mkdir -p "$OUT" "$CACHE"
WORK=$(mktemp -d "$OUT/.fonts.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM

# fetch PKG TGZ SHA256: leaves a verified tarball at $CACHE/TGZ
fetch()
{
    if [ -f "$CACHE/$2" ] && echo "$3  $CACHE/$2" | sha256sum -c --status; then
        return 0
    fi
    rm -f "$CACHE/$2"
    (cd "$WORK" && "$NPM" pack --silent "$1" >/dev/null) || die "npm pack $1 failed"
    [ -f "$WORK/$2" ] || die "npm pack $1 did not produce $2"
    echo "$3  $WORK/$2" | sha256sum -c --status \
        || die "$2 does not match its pinned SHA-256; refusing it"
    mv "$WORK/$2" "$CACHE/$2"
}

# extract TGZ MEMBER NAME: writes $WORK/NAME.ttf from a WOFF2 member
extract()
{
    tar -xzf "$CACHE/$1" -C "$WORK" "$2" || die "$2 missing from $1"
    mv "$WORK/$2" "$WORK/$3.woff2"
    "$WOFF2_DECOMPRESS" "$WORK/$3.woff2" >/dev/null || die "woff2_decompress failed on $2"
    [ -s "$WORK/$3.ttf" ] || die "woff2_decompress produced no $3.ttf"
}

fetch "$MONTSERRAT_PKG" "$MONTSERRAT_TGZ" "$MONTSERRAT_SHA256"
fetch "$MICHROMA_PKG" "$MICHROMA_TGZ" "$MICHROMA_SHA256"

# merge OUT IN...: one font from subsets of the same face; where they overlap the
# first one's glyphs, metrics and names win, so Latin text draws as before.
merge()
{
    out=$1
    shift
    "$PYTHON" -c 'import sys; from fontTools import merge; merge.Merger().merge(sys.argv[2:]).save(sys.argv[1])' \
        "$out" "$@" || die "merging the subsets into $(basename "$out") failed"
}

michroma_parts=""
for subset in $MICHROMA_SUBSETS; do
    extract "$MICHROMA_TGZ" "package/files/michroma-$subset-400-normal.woff2" "michroma-$subset"
    michroma_parts="$michroma_parts $WORK/michroma-$subset.ttf"
done
# shellcheck disable=SC2086
merge "$WORK/michroma.ttf" $michroma_parts

for subset in $MONTSERRAT_SUBSETS; do
    extract "$MONTSERRAT_TGZ" "package/files/montserrat-$subset-wght-normal.woff2" "montserrat-vf-$subset"
done

# A fixed timestamp in the head table keeps the cut instances identical between runs.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1704067200}
export SOURCE_DATE_EPOCH

for w in 460 600 700; do
    parts=""
    for subset in $MONTSERRAT_SUBSETS; do
        # The instancer also sets OS/2 usWeightClass to the pinned weight.
        "$PYTHON" -m fontTools.varLib.instancer -q "$WORK/montserrat-vf-$subset.ttf" "wght=$w" \
            -o "$WORK/montserrat-$subset-$w.ttf" || die "instancing Montserrat $subset at weight $w failed"
        parts="$parts $WORK/montserrat-$subset-$w.ttf"
    done
    # shellcheck disable=SC2086
    merge "$WORK/montserrat-cut$w.ttf" $parts
    # Every instance keeps the variable font's name "Montserrat Thin", but JUCE's
    # glyph cache tells fonts apart by name and style only, so three weights under
    # one name would draw each other's cached glyphs. Each gets its own family name.
    "$PYTHON" - "$WORK/montserrat-cut$w.ttf" "$WORK/montserrat$w.ttf" "$w" <<'EOF' \
        || die "renaming Montserrat $w failed"
import sys
from fontTools.ttLib import TTFont
src, dst, weight = sys.argv[1], sys.argv[2], int(sys.argv[3])
font = TTFont(src)
if font["OS/2"].usWeightClass != weight or "fvar" in font:
    sys.exit("not a static instance at weight %d" % weight)
names = font["name"]
family = "Montserrat %d" % weight
for name_id in (16, 17, 21, 22):
    names.removeNames(nameID=name_id)
for name_id, text in [(1, family), (2, "Regular"), (3, "9.000;ULA;Montserrat-%d" % weight),
                      (4, family), (6, "Montserrat-%d" % weight)]:
    names.removeNames(nameID=name_id)
    names.setName(text, name_id, 3, 1, 0x409)
font.save(dst)
EOF
done

# Windows' GDI sizes a font by OS/2 usWinAscent + usWinDescent, FreeType by the
# hhea ascender and descender; these fonts carry a taller Windows pair (1562 units
# against 1219 in Montserrat), which drew all text at 0.78 of its Linux size on
# Windows. The same pair in both makes a size mean the same on either system.
"$PYTHON" - "$WORK/montserrat460.ttf" "$WORK/montserrat600.ttf" "$WORK/montserrat700.ttf" "$WORK/michroma.ttf" <<'EOF' \
    || die "matching the Windows line metrics failed"
import sys
from fontTools.ttLib import TTFont
for path in sys.argv[1:]:
    font = TTFont(path)
    hhea, os2 = font["hhea"], font["OS/2"]
    os2.usWinAscent, os2.usWinDescent = hhea.ascent, -hhea.descent
    font.save(path)
EOF

# The licence travels with the fonts, for the install rules to ship beside the program.
for pkg in "$MONTSERRAT_TGZ:montserrat" "$MICHROMA_TGZ:michroma"; do
    tar -xzf "$CACHE/${pkg%%:*}" -C "$WORK" package/LICENSE || die "no licence in ${pkg%%:*}"
    mv "$WORK/package/LICENSE" "$WORK/${pkg##*:}-OFL.txt"
done

# Move into place last, so an interrupted run never leaves a half-written set.
for f in montserrat-OFL.txt michroma-OFL.txt montserrat460.ttf montserrat600.ttf montserrat700.ttf michroma.ttf; do
    mv "$WORK/$f" "$OUT/$f"
done
echo "fetch-fonts: fonts written to $OUT"
