#!/usr/bin/env bash
# Formats the C++ sources with clang-format 14 and the .clang-format files.
#   tools/format.sh            formats every tracked source in place
#   tools/format.sh --check    changes nothing; lists the files that would change and fails if any
#   tools/format.sh [--check] FILE...   the same for the named files only
# Other clang-format versions lay some constructs out differently, so only 14 is used.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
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

if [ "$check" -eq 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -r -n 20 "$formatter" -i --style=file
    exit 0
fi

# One clang-format per file, a few at a time: most of the time goes into starting it.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" | xargs -0 -r -P 4 -I {} \
    sh -c '"$1" --style=file "$2" | cmp -s - "$2" || echo "$2"' format "$formatter" {} | sort)

if [ ${#unformatted[@]} -gt 0 ]; then
    echo "format: ${#unformatted[@]} file(s) not formatted (run tools/format.sh):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi
