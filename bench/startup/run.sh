#!/bin/sh
# Start-up to the window shown (offscreen), RUNS times each, best run reported:
#   - the updater's window with its settings pointing at a store where nothing listens
#     (the catalogue fails at once: connection refused, no time-out waited);
#   - the same window over a store that answers (a local radosgw with a bucket of
#     VERSIONS versions), when RGW_PORT names one already running (bench/run-all.sh);
#   - an empty QMainWindow, the floor that any Qt window pays.
#   bench/startup/run.sh     (RUNS=5 CLOSED_PORT=18799 RGW_PORT= BUCKET= may be set)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
RUNS=${RUNS:-5}
CLOSED_PORT=${CLOSED_PORT:-18799}
RGW_PORT=${RGW_PORT:-}
BUCKET=${BUCKET:-bench-listagem}

cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target startup_driver >/dev/null
DRIVER=$BUILD/startup_driver

STATE=$(mktemp -d /tmp/bench-startup.XXXXXX)
trap 'rm -rf "$STATE"' EXIT
mkdir -m 700 "$STATE/run"
export QT_QPA_PLATFORM=offscreen HOME="$STATE" XDG_CONFIG_HOME="$STATE/config" XDG_RUNTIME_DIR="$STATE/run"
ACCESS_KEY=$(sed -n 's/^ACCESS_KEY=//p' "$ROOT/tools/radosgw.sh")
SECRET_KEY=$(sed -n 's/^SECRET_KEY=//p' "$ROOT/tools/radosgw.sh")
settings() {
  printf '[storage]\nservice_domain=.localhost:%s\nbucket=%s\naccess_key_id=%s\nsecret_access_key=%s\nprotocol=http\ntimeout_ms=2000\n' \
    "$1" "$BUCKET" "$ACCESS_KEY" "$SECRET_KEY" >"$2"
}
settings "$CLOSED_PORT" "$STATE/fechado.ini"
CASES="fechado bare"
if [ -n "$RGW_PORT" ]; then
  settings "$RGW_PORT" "$STATE/radosgw.ini"
  CASES="fechado radosgw bare"
fi

i=0
while [ $i -lt "$RUNS" ]; do
  for c in $CASES; do
    arg=$STATE/$c.ini
    [ "$c" = bare ] && arg=bare
    "$DRIVER" "$(date +%s%N)" "$arg" >>"$STATE/$c"
  done
  i=$((i + 1))
done

# The run with the shortest total, its parts.
row() {
  sort -k5 -n "$STATE/$2" | head -1 | awk -v n="$1" \
    '{printf "| %-38s | %6.0f | %6.0f | %6.0f | %6.0f | %6.0f |\n", n, $1*1000, $2*1000, $3*1000, $4*1000, $5*1000}'
}
echo "Start-up to the window shown (offscreen), milliseconds, best of $RUNS"
echo "| window                                 |  load  | create |  show  | paint  | total  |"
echo "|----------------------------------------|--------|--------|--------|--------|--------|"
row "TfrmPrincipal, store refused" fechado
[ -n "$RGW_PORT" ] && row "TfrmPrincipal, radosgw catalogue" radosgw
row "empty QMainWindow" bare
