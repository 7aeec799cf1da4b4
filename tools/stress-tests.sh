#!/usr/bin/env bash
# Runs the plain test suite again and again on two cores while a busy loop holds each of
# them, to show that no test depends on how fast the machine is.
#   tools/stress-tests.sh [runs]      (default 20; needs a built build/test, or VESSA_STRESS_BUILD)
# Prints one line per run and ends non-zero at the first failing run.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-20}"
cores="${VESSA_STRESS_CORES:-0,1}"
build="${VESSA_STRESS_BUILD:-$root/build/test}"
log="$root/build/stress"
mkdir -p "$log"

hogs=()
for _ in 1 2; do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    hogs+=($!)
done
trap 'kill "${hogs[@]}" 2>/dev/null' EXIT

for run in $(seq 1 "$runs"); do
    start=$(date +%s)

    if taskset -c "$cores" xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
           ctest --test-dir "$build" --output-on-failure --parallel 4 --timeout 600 \
           >"$log/run-$run.txt" 2>&1; then
        echo "run $run: passed in $(( $(date +%s) - start )) s"
    else
        echo "run $run: FAILED after $(( $(date +%s) - start )) s, see $log/run-$run.txt"
        grep -E "^\s+[0-9]+ - " "$log/run-$run.txt" || true
        exit 1
    fi
done
