#!/bin/sh
# Cross-builds the Windows platform layer and its tests (tests/windows) with mingw-w64 and
# runs them under Wine with ctest, whose summary ends the output; the exit status is ctest's.
# Usage: sh tools/windows-tests.sh [BUILD_DIR]     (default: build-windows)
# WINE_ROOT moves Wine's own home and prefix (default: one folder under /tmp per build folder).
set -u
cd "$(dirname "$0")/.." || exit 1
REPO=$(pwd)
BUILD=${1:-$REPO/build-windows}
case $BUILD in /*) ;; *) BUILD=$REPO/$BUILD ;; esac

for tool in cmake ctest timeout x86_64-w64-mingw32-g++-posix wine wineserver lnkinfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: run tools/install-deps.sh"; exit 1; }
done

# One Wine prefix per build folder, so two runs never share (or stop) each other's wineserver.
WINE_ROOT=${WINE_ROOT:-/tmp/atualizador-wine-$(id -u)-$(printf %s "$BUILD" | cksum | cut -d' ' -f1)}
. "$REPO/tools/wine-env.sh"
mkdir -p "$BUILD"

LOG=$BUILD/build.log
echo "Building the Windows tests in $BUILD"
if ! { cmake -S tests/windows -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/mingw-w64.cmake" &&
       cmake --build "$BUILD" -j2; } >"$LOG" 2>&1; then
  tail -50 "$LOG"
  exit 1
fi

# Everything Wine leaves running gets this prefix's wineserver stopped at the end. Their
# output goes to /dev/null: a server holding ctest's pipe would keep the run from ending.
trap wine_stop EXIT
trap 'exit 130' INT TERM
echo "Starting Wine in $WINEPREFIX (the first start of a prefix takes a while)"
wine_start || { echo "wineboot failed"; exit 1; }

timeout "${WINDOWS_TESTS_TIMEOUT:-600}" ctest --test-dir "$BUILD" --output-on-failure -j2
