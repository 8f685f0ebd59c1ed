#!/bin/sh
# Installs what is missing, builds with -j2 and runs every test (the Windows platform layer's
# under Wine); ends with ctest's summary.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 >"$BUILD.log" 2>&1 || { tail -50 "$BUILD.log"; exit 1; }
cd "$BUILD"
ctest --output-on-failure -j2
