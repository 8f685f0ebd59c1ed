#!/bin/sh
# Renders the window of dist/atualizador.exe, as Qt's Windows plugin draws it under Wine,
# into a PNG (default docs/janela-windows.png). Like tools/screenshot.sh, the settings point
# the listing at a closed port, so the version box shows as the operator sees it with no
# network. PCT renders it as on a display scaled to that percent (default 100); "menu" opens
# the context menu of a text box over the window (Qt's own texts, in Portuguese).
# Run tools/windows-build.sh first.
# Usage: sh tools/windows-screenshot.sh [FILE.png [PCT [menu]]]
set -eu
cd "$(dirname "$0")/.."
REPO=$(pwd)
OUT=${1:-docs/janela-windows.png}
PCT=${2:-100}
MODO=--captura
[ "${3:-}" = menu ] && MODO=--captura-menu
case $OUT in /*) ;; *) OUT=$REPO/$OUT ;; esac
[ -f dist/atualizador.exe ] || { echo "dist/atualizador.exe is missing: run tools/windows-build.sh" >&2; exit 1; }
WORK=$(mktemp -d /tmp/atualizador-captura-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
printf '[storage]\r\nservice_domain=.localhost:9\r\nprotocol=http\r\n' >"$WORK/captura.ini"
cp dist/atualizador.exe "$WORK/"
winpath() { echo "Z:$1" | tr / '\\'; }
rm -f "$OUT"
mkdir -p "$(dirname "$OUT")"
WINE_ROOT=${WINE_ROOT:-/tmp/atualizador-wine-$(id -u)-captura}
sh tools/wine-run.sh "$WINE_ROOT" sh -c 'cd "$1" && sh "$2" "$3" wine atualizador.exe --config "$4" "$6" "$5" >captura.log 2>&1' \
  captura "$WORK" "$REPO/tools/wine-escala.sh" "$PCT" "$(winpath "$WORK/captura.ini")" "$(winpath "$OUT")" "$MODO" ||
  { cat "$WORK/captura.log" >&2; exit 1; }
[ -s "$OUT" ] || { echo "no picture was saved" >&2; cat "$WORK/captura.log" >&2; exit 1; }
echo "$OUT"
