#!/bin/sh
# Installs what is missing, builds, lays out the demo on local servers and opens the window.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target atualizador >"$BUILD.log" 2>&1 || { tail -50 "$BUILD.log"; exit 1; }
exec tools/demo.sh "$BUILD" "$@"
