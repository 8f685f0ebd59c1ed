#!/bin/sh
# Renders the real window into a PNG (default docs/janela.png).
#   tools/screenshot.sh [FILE.png] [SETTINGS.ini]
# Without a settings file the bucket listing fails at once (nothing listens on the port
# named below), so the version box shows as the operator sees it with no network.
set -e
cd "$(dirname "$0")/.."
OUT=${1:-docs/janela.png}
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target atualizador >"$BUILD.log" 2>&1 || { tail -50 "$BUILD.log"; exit 1; }
mkdir -p "$(dirname "$OUT")"
CONFIG=${2:-}
if [ -z "$CONFIG" ]; then
  CONFIG=$(mktemp /tmp/atualizador-captura-XXXXXX.ini)
  trap 'rm -f "$CONFIG"' EXIT
  printf '[storage]\nservice_domain=.localhost:9\nprotocol=http\n' >"$CONFIG"
fi
if command -v xvfb-run >/dev/null 2>&1 && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  xvfb-run -a -s "-screen 0 800x600x24" "$BUILD/app/atualizador" --config "$CONFIG" --captura "$OUT"
else
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BUILD/app/atualizador" --config "$CONFIG" --captura "$OUT"
fi
echo "$OUT"
