#!/bin/sh
# Lists a versioned bucket of VERSIONS versions on a local radosgw, signed and parsed into
# the catalogue, with the updater (`atualizador --listar-versoes --config FILE`, a whole
# process) and with botocore paging through the same bucket (a whole python3 process),
# in turn, RUNS times each; prints the best of each and the speed-up.
#   bench/listing/run.sh       (PORT=18750 RUNS=5 VERSIONS=5000 may be set; radosgw takes
#                               PORT..PORT+9)
# With RGW_PORT set, a radosgw already running there is used (and left running).
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
PORT=${PORT:-18750}
RUNS=${RUNS:-5}
VERSIONS=${VERSIONS:-5000}
BUCKET=bench-listagem

cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target atualizador >/dev/null
UPDATER=$BUILD/atualizador

STATE=$(mktemp -d /tmp/bench-listing.XXXXXX)
BASE=$PORT
. "$ROOT/bench/store.sh"
trap 'stop_store; rm -rf "$STATE"' EXIT
start_store

# Ten version folders; every key stored once.
set -- --endpoint "http://127.0.0.1:$PORT" --access-key "$ACCESS_KEY" --secret-key "$SECRET_KEY" \
  --bucket "$BUCKET" --versioned --reset
f=0
while [ $f -lt 10 ]; do
  set -- "$@" --put-many "20.$f/arquivo" $((VERSIONS / 10))
  f=$((f + 1))
done
/usr/bin/python3 "$ROOT/tools/s3-layout.py" "$@"

{
  storage_settings
  printf '[log]\nsupport_log=%s\n' "$STATE/atualizador.log"
} >"$STATE/atualizador.ini"

now() { date +%s%N; }
# Runs "$@", checks its catalogue and appends "seconds peak_rss_kib" to $STATE/$1.
measure() {
  name=$1
  shift
  start=$(now)
  /usr/bin/time -f "%M" -o "$STATE/rss" "$@" >"$STATE/out" 2>"$STATE/err"
  end=$(now)
  grep -qx "20.9" "$STATE/out" || { echo "$name: no catalogue" >&2; cat "$STATE/err" >&2; exit 1; }
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN {print (e - s) / 1e9}') $(cat "$STATE/rss")" \
    >>"$STATE/$name"
}

i=0
while [ $i -lt "$RUNS" ]; do
  measure ours "$UPDATER" --listar-versoes --config "$STATE/atualizador.ini"
  measure botocore /usr/bin/python3 "$ROOT/bench/listing/listar_botocore.py" \
    "http://127.0.0.1:$PORT" "$BUCKET" "$ACCESS_KEY" "$SECRET_KEY"
  i=$((i + 1))
done

best() { sort -n "$STATE/$1" | head -1 | awk '{print $1}'; }
rss() { sort -k2 -n "$STATE/$1" | tail -1 | awk '{printf "%.1f", $2 / 1024}'; }
row() { awk -v n="$1" -v s="$(best "$2")" -v m="$(rss "$2")" \
  'BEGIN {printf "| %-40s | %7.3f | %12s |\n", n, s, m}'; }
echo "Listing of $VERSIONS versions on radosgw into the catalogue, whole process, best of $RUNS"
echo "| lister                                   | seconds | peak RSS MiB |"
echo "|------------------------------------------|---------|--------------|"
row "atualizador --listar-versoes" ours
row "python3 + botocore paginator" botocore
awk -v o="$(best ours)" -v b="$(best botocore)" \
  'BEGIN {printf "speed-up ours over botocore: %.1f (goal >= 5)\n", b / o}'
