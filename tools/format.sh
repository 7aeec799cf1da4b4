#!/usr/bin/env bash
# Lays out the C++ sources as .clang-format says, where that is the code's own layout
# (tools/format.py says which of clang-format 14's changes it keeps: the spaces between
# tokens on a line, statement indentation, no tabs or trailing spaces; line breaks and
# aligned columns stay as written).
#   tools/format.sh                  lays out every tracked source in place
#   tools/format.sh --check          changes nothing; shows what would change and fails if anything would
#   tools/format.sh [--check] FILE...   the same for the named files only
# tools/test.sh runs the check. Other clang-format versions lay some constructs out
# differently, so only 14 is used.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

check=()
if [ "${1:-}" = "--check" ]; then
    check=(--check)
    shift
fi

formatter="$(command -v clang-format-14 || true)"
if [ -z "$formatter" ]; then
    echo "format: clang-format-14 is missing (tools/install-deps.sh installs it)" >&2
    exit 2
fi

# Everything git tracks, but nothing written by someone else or by a generator:
# those keep their own layout.
excluded='^(build|third_party|external)/|/generated/|/JuceLibraryCode/'

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.mm' | grep -Ev "$excluded")
fi

[ ${#files[@]} -gt 0 ] || exit 0

if ! /usr/bin/python3 "$root/tools/format.py" "${check[@]}" --formatter "$formatter" "${files[@]}"; then
    echo "format: the lines above are not laid out as .clang-format says; run tools/format.sh to lay them out"
    exit 1
fi
