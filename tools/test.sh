#!/bin/sh
# Installs what is missing, builds the Windows libraries the first time (kept outside the
# clone), builds with -j2 and runs every test: Linux, and the Windows program and platform
# layer under Wine; ends with ctest's summary.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
# Alone on the machine, before anything else competes for its two cores.
sh tools/windows-deps.sh >/dev/null
sh tools/windows-patches.sh >/dev/null
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 >"$BUILD.log" 2>&1 || { tail -50 "$BUILD.log"; exit 1; }
cd "$BUILD"
ctest --output-on-failure -j2
