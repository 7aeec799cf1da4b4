#!/usr/bin/env bash
# Runs the plain test suite again and again on two cores while a busy loop holds each of
# them, to show that no test depends on how fast the machine is.
#   tools/stress-tests.sh [runs]      (default 20; needs a built build/test, or VESSA_STRESS_BUILD)
# Prints one line per run and a last line with the count and times; ends non-zero at the
# first failing run, or after all of them with VESSA_STRESS_KEEP_GOING=1 (to count flakes).
# Several can run at once on other cores, each with its own build folder (a copy made
# with tools/build.sh and cmake --install, as tools/test.sh does), for example:
#   VESSA_STRESS_CORES=4,5 VESSA_STRESS_BUILD=build/stress-b tools/stress-tests.sh 10
# The logs go to the build folder's stress/ (VESSA_STRESS_LOG names another).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-20}"
cores="${VESSA_STRESS_CORES:-0,1}"
build="$(cd "${VESSA_STRESS_BUILD:-$root/build/test}" && pwd)"
log="${VESSA_STRESS_LOG:-$build/stress}"
keepGoing="${VESSA_STRESS_KEEP_GOING:-0}"
mkdir -p "$log"

hogs=()
for _ in 1 2; do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    hogs+=($!)
done
trap 'kill "${hogs[@]}" 2>/dev/null' EXIT

passed=0
failed=0
fastest=""
slowest=0
total=0

for run in $(seq 1 "$runs"); do
    start=$(date +%s)

    # -a: a display of its own, so runs on other cores do not share one.
    if taskset -c "$cores" xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
           ctest --test-dir "$build" --output-on-failure --parallel 4 --timeout 600 \
           >"$log/run-$run.txt" 2>&1; then
        took=$(( $(date +%s) - start ))
        passed=$(( passed + 1 ))
        echo "run $run: passed in $took s"
    else
        took=$(( $(date +%s) - start ))
        failed=$(( failed + 1 ))
        echo "run $run: FAILED after $took s, see $log/run-$run.txt"
        grep -E "^\s+[0-9]+ - " "$log/run-$run.txt" || true
    fi

    total=$(( total + took ))
    if [ -z "$fastest" ] || [ "$took" -lt "$fastest" ]; then
        fastest=$took
    fi

    if [ "$took" -gt "$slowest" ]; then
        slowest=$took
    fi

    if [ "$failed" -gt 0 ] && [ "$keepGoing" != 1 ]; then
        break
    fi
done

done_runs=$(( passed + failed ))
echo "stress: $passed of $done_runs runs passed on cores $cores; $fastest to $slowest s a run, $(( total / done_runs )) s on average"
[ "$failed" -eq 0 ]
