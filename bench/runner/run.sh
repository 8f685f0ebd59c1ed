#!/bin/sh
# Builds and runs the runner benchmark: CPU time spent while waiting for a program that
# sleeps SECONDS (default 3). Usage: bench/runner/run.sh [SECONDS]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../../build-bench}
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_runner >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench_runner" "${1:-3}"
