#!/usr/bin/env bash
# Builds the whole kit and runs every test (unit, scenario and end-to-end).
#   ./run-tests.sh              the normal build, in build/
#   ./run-tests.sh --sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
set -euo pipefail
cd "$(dirname "$0")"
dir=build
flags=(-DTARV_WERROR=ON)
if [[ "${1:-}" == "--sanitize" ]]; then
  dir=build-asan
  flags+=(-DTARV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
# The programs the tests start keep their UUCP locks in the build folder, apart from the
# machine's /run/lock and from other builds whose tests run at the same time.
export TARV_LOCK_DIR="$PWD/$dir/test-locks"
mkdir -p "$TARV_LOCK_DIR"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
