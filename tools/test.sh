#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test
# (the window tests under a virtual X display).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"

build="$root/build/test"
"$root/tools/build.sh" "$build" Debug
cmake --install "$build" --prefix "$build/prefix" >/dev/null

cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600
