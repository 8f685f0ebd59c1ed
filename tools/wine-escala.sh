#!/bin/sh
# Runs a command under Wine as on a Windows display scaled to PCT percent (the "Escala" of
# the display settings: 100, 125, 150...), then puts the prefix back at 100%. Run it inside
# tools/wine-run.sh, which gives Wine its prefix and a display.
# Usage: sh tools/wine-escala.sh PCT COMMAND [ARGS...]
set -eu
[ $# -ge 2 ] || { echo "usage: wine-escala.sh PCT COMMAND [ARGS...]" >&2; exit 2; }
case $1 in *[!0-9]* | '') echo "wine-escala: PCT must be a whole number" >&2; exit 2 ;; esac
DPI=$(($1 * 96 / 100))
shift
KEY='HKCU\Control Panel\Desktop'
# Wine reads the setting when a program starts; later programs see 100% again.
trap 'wine reg delete "$KEY" /v LogPixels /f >/dev/null 2>&1 || true' EXIT
wine reg add "$KEY" /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
"$@"
