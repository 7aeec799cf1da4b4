#!/usr/bin/env bash
# Configures and builds one build folder: tools/build.sh <folder> <build type> [extra cmake arguments]
# With VESSA_BUILD_TARGETS="a b" only those targets are built; VESSA_JOBS caps the parallel jobs.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$1"; shift
type="$1"; shift

launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_SLOPPINESS=time_macros   # juce_core uses __DATE__
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"   # checkouts side by side share hits
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@" >/dev/null
targets=()
for t in ${VESSA_BUILD_TARGETS:-}; do
    targets+=(--target "$t")
done

cmake --build "$folder" --parallel "${VESSA_JOBS:-$(nproc)}" "${targets[@]}"
