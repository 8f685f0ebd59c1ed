#!/bin/sh
# Start-up to the window shown (offscreen), RUNS times each, best run reported:
#   - the updater's window with its settings pointing at a store where nothing listens
#     (each listing request is refused at once, then retried after about 0.5, 2 and 5 s
#     before the catalogue gives up: the window is shown once the retries are over);
#   - the same window over a store that answers (a local radosgw with a bucket of
#     VERSIONS versions), when RGW_PORT names one already running (bench/run-all.sh);
#   - an empty QMainWindow, the floor that any Qt window pays.
# Beside them, a headless mode from the spawn of its process to the first bytes of its first
# storage request (`atualizador --listar-versoes` against a listener on LISTEN_PORT, which
# then kills it by its pid), the updater's spawn to its exit on a wrong argument (loading the
# program and its libraries alone), and curl's spawn to its first request, the floor of any
# process that sends one.
#   bench/startup/run.sh     (RUNS=5 CLOSED_PORT=18799 LISTEN_PORT=18798 RGW_PORT= BUCKET=
#                             may be set)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
RUNS=${RUNS:-5}
CLOSED_PORT=${CLOSED_PORT:-18799}
LISTEN_PORT=${LISTEN_PORT:-18798}
RGW_PORT=${RGW_PORT:-}
BUCKET=${BUCKET:-bench-listagem}

cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target startup_driver atualizador >/dev/null
DRIVER=$BUILD/startup_driver
UPDATER=$BUILD/atualizador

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
settings "$LISTEN_PORT" "$STATE/escuta.ini"
printf '[log]\nsupport_log=%s\n' "$STATE/atualizador.log" >>"$STATE/escuta.ini"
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

# Spawn to the first request: "best median" in milliseconds.
FIRST=$ROOT/bench/startup/first_request.py
headless=$(/usr/bin/python3 "$FIRST" "$LISTEN_PORT" "$RUNS" \
  "$UPDATER" --listar-versoes --config "$STATE/escuta.ini")
floor=$(/usr/bin/python3 "$FIRST" "$LISTEN_PORT" "$RUNS" \
  curl -s -o /dev/null "http://$BUCKET.s3-sa-east-1.localhost:$LISTEN_PORT/")
# Loading the program alone: a wrong argument ends it before any work.
loaded=$(/usr/bin/python3 "$FIRST" --exit "$RUNS" "$UPDATER" --argumento-desconhecido)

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
first_row() {
  echo "$2" | awk -v n="$1" '{printf "| %-38s |      - |      - |      - |      - | %6.0f |\n", n, $1}'
}
first_row "--listar-versoes, to its first request" "$headless"
first_row "atualizador, spawn to exit (bad arg)" "$loaded"
first_row "curl, to its first request" "$floor"
echo "headless start to first request, ms: $(echo "$headless" | awk '{printf "%.0f", $1}') (reported; curl $(echo "$floor" | awk '{printf "%.0f", $1}'))"
