#!/usr/bin/env bash
# Builds the fuzz targets with clang (-DTARV_FUZZ=ON, in build-fuzz/) and runs each from its
# seeds in fuzz/corpus/<target>/ for a bounded number of inputs, then prints the inputs each
# one ran. New inputs and any crash go to a scratch directory, never into the repository.
#   fuzz/run.sh                  every target, 300000 inputs or 4 seconds each, whichever first
#   FUZZ_RUNS=-1 FUZZ_SECONDS=600 fuzz/run.sh fuzz_transfer     one target for ten minutes
# Exits 1 when a target fails (its input and the report are named in the output).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-300000}
seconds=${FUZZ_SECONDS:-4}
build=${FUZZ_BUILD:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B "$build" -DTARV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
    for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

scratch=$(mktemp -d /tmp/tarv-fuzz-XXXXXX)
status=0
printf '%-24s %10s %8s\n' target inputs seconds
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t"
    log="$scratch/$t.log"
    start=$(date +%s)
    if ! "$build/fuzz/$t" -runs="$runs" -max_total_time="$seconds" -artifact_prefix="$scratch/$t-" \
           "$scratch/$t" "$PWD/fuzz/corpus/$t" >"$log" 2>&1; then
        status=1
        echo "$t FAILED: report $log, input $(ls "$scratch/$t-"* 2>/dev/null | head -1)"
        tail -n 30 "$log"
        continue
    fi
    inputs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
    printf '%-24s %10s %8s\n' "$t" "${inputs:-?}" "$(($(date +%s) - start))"
done
((status == 0)) && rm -rf "$scratch"
exit $status
