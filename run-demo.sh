#!/usr/bin/env bash
# Builds tarvterm (only what the demo needs) and starts it on the built-in simulated
# controller (no hardware needed). Its files (TARVTERM.CFG, .PRS parameter files) go to
# build/demo/.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build >/dev/null
cmake --build build --target tarvterm -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
mkdir -p build/demo
cd build/demo
exec ../bin/tarvterm --com1 sim --com2 sim "$@"
