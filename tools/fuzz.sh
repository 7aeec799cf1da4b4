#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while:
#   tools/fuzz.sh [seconds per target, default 60] [target names...]
# Findings land in build/fuzz/findings/<target>/. The seeds in tests/fuzz/corpus stay as
# they are; what the fuzzer learns goes to build/fuzz/corpus/<target>.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"; shift || true
build="$root/build/fuzz"

CC=clang CXX=clang++ "$root/tools/build.sh" "$build" RelWithDebInfo \
    -DVESSA_FUZZ=ON -DVESSA_SANITIZE=fuzzer -DVESSA_BUILD_TESTS=OFF -DVESSA_WITH_STORE_SERVICE=OFF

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
    mkdir -p "$seeds" "$learned" "$findings"
    echo "== $target for ${seconds}s"
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="$findings/" \
        -print_final_stats=1 "$learned" "$seeds" 2>&1 | grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY)|Done" || true
done
