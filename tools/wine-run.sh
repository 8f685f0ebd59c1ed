#!/bin/sh
# Runs a command in a Wine session of its own: the prefix under WINE_ROOT with the Brazilian
# locale (tools/wine-env.sh), a display (Xvfb when there is none: Wine's desktop takes its
# display from the first program of a session), and the session's wineserver stopped at the
# end. The exit status is the command's; WINE_RUN_TIMEOUT (default 1200 s) bounds it.
# Usage: sh tools/wine-run.sh WINE_ROOT COMMAND [ARGUMENT...]
set -u
[ $# -ge 2 ] || { echo "usage: $0 WINE_ROOT COMMAND [ARGUMENT...]" >&2; exit 2; }
REPO=$(cd "$(dirname "$0")/.." && pwd)
WINE_ROOT=$1
shift
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$REPO/tools/wine-run.sh" "$WINE_ROOT" "$@"
fi
. "$REPO/tools/wine-env.sh"
trap wine_stop EXIT
trap 'exit 130' INT TERM
wine_start || { echo "wine-run: wineboot failed in $WINEPREFIX" >&2; exit 1; }
timeout "${WINE_RUN_TIMEOUT:-1200}" "$@"
