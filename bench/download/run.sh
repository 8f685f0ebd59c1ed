#!/bin/sh
# Downloads a 256 MiB file over loopback HTTPS from nginx with the progress client (through
# download_driver) and with `curl -o`, alternately, RUNS times each; prints the best run
# of each, the throughput ratio and the peak resident memory.
#   bench/download/run.sh            (PORT=18280 RUNS=5 SIZE_MIB=256 may be set)
# Destinations lie on tmpfs (/dev/shm), so the disk's speed stays out of the ratio; a last
# pair of runs writes to the disk, where our client's fsync before the rename shows.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
PORT=${PORT:-18280}
RUNS=${RUNS:-5}
SIZE_MIB=${SIZE_MIB:-256}
BYTES=$((SIZE_MIB * 1048576))

cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target download_driver >/dev/null
DRIVER=$BUILD/download_driver

STATE=$(mktemp -d /tmp/bench-download.XXXXXX)
SHM=$(mktemp -d /dev/shm/bench-download.XXXXXX)
cleanup() {
  sh "$ROOT/tools/nginx.sh" stop "$STATE/nginx"
  rm -rf "$STATE" "$SHM"
}
trap cleanup EXIT
sh "$ROOT/tools/nginx.sh" start "$STATE/nginx" "$PORT"
head -c "$BYTES" /dev/urandom >"$STATE/nginx/www/instalacao/bench.bin"
URL=https://localhost:$PORT/instalacao/bench.bin
CA=$STATE/nginx/tls/cert.pem

# curl's peak memory, in KiB, when GNU time is installed; 0 otherwise.
curl_measured() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o "$STATE/curl.rss" "$@"
  else
    echo 0 >"$STATE/curl.rss"
    "$@"
  fi
}

# One run of each tool into folder $1; appends "seconds peak_rss_kib" to the result files.
run_pair() {
  "$DRIVER" "$URL" "$1/ours.bin" "$CA" | awk '{print $1, $3}' >>"$STATE/ours.$2"
  rm -f "$1/ours.bin"
  if [ "$2" = tmpfs ]; then
    # The same client with fewer digests: what the checks cost.
    for kinds in md5 none; do
      "$DRIVER" "$URL" "$1/ours.bin" "$CA" "$kinds" | awk '{print $1, $3}' >>"$STATE/ours.$kinds"
      rm -f "$1/ours.bin"
    done
  fi
  start=$(date +%s.%N)
  curl_measured curl -sS --cacert "$CA" -o "$1/curl.bin" -w '%{time_total}\n' "$URL" \
    >"$STATE/curl.time"
  if [ "$2" = disk ]; then
    # The same durability as ours: the time runs until the file is on disk.
    sync "$1/curl.bin"
    awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {print e - s}' >"$STATE/curl.time"
  fi
  [ "$(stat -c %s "$1/curl.bin")" = "$BYTES" ] || { echo "curl got a short file" >&2; exit 1; }
  echo "$(cat "$STATE/curl.time") $(cat "$STATE/curl.rss")" >>"$STATE/curl.$2"
  rm -f "$1/curl.bin"
}

i=0
while [ $i -lt "$RUNS" ]; do
  run_pair "$SHM" tmpfs
  i=$((i + 1))
done
run_pair "$STATE" disk

best() { sort -n "$1" | head -1 | awk '{print $1}'; }
peak_mib() { sort -k2 -n "$1" | tail -1 | awk '{printf "%.1f", $2 / 1024}'; }
row() { awk -v n="$1" -v s="$2" -v b="$BYTES" -v m="$3" \
  'BEGIN {printf "| %-30s | %7.3f | %6.0f | %12s |\n", n, s, b / 1048576 / s, m}'; }

ours=$(best "$STATE/ours.tmpfs")
theirs=$(best "$STATE/curl.tmpfs")
echo "Download of $SIZE_MIB MiB over loopback HTTPS, best of $RUNS"
echo "| client                         | seconds |  MiB/s | peak RSS MiB |"
echo "|--------------------------------|---------|--------|--------------|"
row "TIdHTTPProgress, tmpfs" "$ours" "$(peak_mib "$STATE/ours.tmpfs")"
row "  MD5 only (unsigned release)" "$(best "$STATE/ours.md5")" "$(peak_mib "$STATE/ours.md5")"
row "  no digests (no checks)" "$(best "$STATE/ours.none")" "$(peak_mib "$STATE/ours.none")"
row "curl -o, tmpfs" "$theirs" "$(peak_mib "$STATE/curl.tmpfs")"
row "TIdHTTPProgress, disk (fsync)" "$(best "$STATE/ours.disk")" "$(peak_mib "$STATE/ours.disk")"
row "curl -o + sync, disk" "$(best "$STATE/curl.disk")" "$(peak_mib "$STATE/curl.disk")"
awk -v a="$ours" -v b="$theirs" \
  'BEGIN {printf "throughput ratio ours/curl (tmpfs): %.3f (goal >= 0.95)\n", b / a}'
awk -v a="$(best "$STATE/ours.md5")" -v b="$theirs" \
  'BEGIN {printf "throughput ratio ours/curl, MD5 only (tmpfs): %.3f\n", b / a}'
awk -v a="$(best "$STATE/ours.none")" -v b="$theirs" \
  'BEGIN {printf "throughput ratio ours/curl, no checks (tmpfs): %.3f\n", b / a}'
