#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while:
#   tools/fuzz.sh [seconds per target, default 60] [target names...]
# Findings land in build/fuzz/findings/<target>/, the whole output in build/fuzz/logs/<target>.log.
# The seeds in tests/fuzz/corpus stay as they are; what the fuzzer learns goes to
# build/fuzz/corpus/<target>.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"; shift || true
build="$root/build/fuzz"
"$root/tools/install-deps.sh" clang libclang-rt-14-dev

# Runs in parallel share one build: build once, then start them with VESSA_FUZZ_NO_BUILD=1.
if [ "${VESSA_FUZZ_NO_BUILD:-0}" != 1 ]; then
    CC=clang CXX=clang++ "$root/tools/build.sh" "$build" RelWithDebInfo \
        -DVESSA_FUZZ=ON -DVESSA_SANITIZE=fuzzer -DVESSA_BUILD_TESTS=OFF -DVESSA_WITH_STORE_SERVICE=OFF
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$root"/tests/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/fuzz/ubsan.supp"

for target in "${targets[@]}"; do
    seeds="$root/tests/fuzz/corpus/${target#fuzz_}"
    learned="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$seeds" "$learned" "$findings" "$build/logs"
    # tests/fuzz/<target>.options: further libFuzzer flags for one target, one per line.
    options=()
    if [ -f "$root/tests/fuzz/$target.options" ]; then
        mapfile -t options < "$root/tests/fuzz/$target.options"
    fi
    echo "== $target for ${seconds}s"
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="$findings/" \
        -print_final_stats=1 ${options[@]+"${options[@]}"} "$learned" "$seeds" 2>&1 | tee "$build/logs/$target.log" | grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY)|Done" || true
done
