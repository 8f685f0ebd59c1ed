#!/bin/sh
# Downloads a 256 MiB file over loopback HTTPS from nginx with the progress client (through
# download_driver) and with the tools a user would pick for the same checks, alternately,
# RUNS times each; prints the median and best run of each, the ratios of the medians and the
# peak resident memory:
#   - checked as a signed release is (SHA-256 of every byte) against `curl -o`;
#   - checked as an unsigned release is (MD5) against `curl | tee FILE | md5sum`;
#   - with no digest at all, against `curl -o` (what the checks cost).
#   bench/download/run.sh            (PORT=18280 RUNS=7 SIZE_MIB=256 may be set)
# Destinations lie on tmpfs (/dev/shm), so the disk's speed stays out of the ratio; a last
# pair of runs writes to the disk, where our client's fsync before the rename shows.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
PORT=${PORT:-18280}
RUNS=${RUNS:-7}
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
  "$DRIVER" "$URL" "$1/ours.bin" "$CA" sha256 | awk '{print $1, $3}' >>"$STATE/ours.$2"
  rm -f "$1/ours.bin"
  if [ "$2" = tmpfs ]; then
    # The unsigned release's check, and no check at all: what the checks cost.
    for kinds in md5 none; do
      "$DRIVER" "$URL" "$1/ours.bin" "$CA" "$kinds" | awk '{print $1, $3}' >>"$STATE/ours.$kinds"
      rm -f "$1/ours.bin"
    done
    # A careful user's MD5 of the bytes as they arrive.
    start=$(date +%s.%N)
    curl -sS --cacert "$CA" "$URL" | tee "$1/curl.bin" | md5sum >/dev/null
    awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {print e - s, 0}' >>"$STATE/tee.tmpfs"
    [ "$(stat -c %s "$1/curl.bin")" = "$BYTES" ] || { echo "tee got a short file" >&2; exit 1; }
    rm -f "$1/curl.bin"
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

# The median run, where the ratios come from: on a shared virtual machine one lucky run of
# either side would decide a best-of ratio. The best run shows beside it.
median() { sort -n "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
best() { sort -n "$1" | head -1 | awk '{print $1}'; }
peak_mib() { sort -k2 -n "$1" | tail -1 | awk '{printf "%.1f", $2 / 1024}'; }
row() { awk -v n="$1" -v s="$(median "$2")" -v f="$(best "$2")" -v b="$BYTES" -v m="$3" \
  'BEGIN {printf "| %-40s | %7.3f | %6.0f | %7.3f | %12s |\n", n, s, b / 1048576 / s, f, m}'; }

ours=$(median "$STATE/ours.tmpfs")
theirs=$(median "$STATE/curl.tmpfs")
echo "Download of $SIZE_MIB MiB over loopback HTTPS, median and best of $RUNS"
echo "| client                                   | seconds |  MiB/s |    best | peak RSS MiB |"
echo "|------------------------------------------|---------|--------|---------|--------------|"
row "TIdHTTPProgress, SHA-256 (signed), tmpfs" "$STATE/ours.tmpfs" "$(peak_mib "$STATE/ours.tmpfs")"
row "  MD5 (unsigned release)" "$STATE/ours.md5" "$(peak_mib "$STATE/ours.md5")"
row "  no digests (no checks)" "$STATE/ours.none" "$(peak_mib "$STATE/ours.none")"
row "curl -o, tmpfs" "$STATE/curl.tmpfs" "$(peak_mib "$STATE/curl.tmpfs")"
row "curl | tee | md5sum, tmpfs" "$STATE/tee.tmpfs" "-"
row "TIdHTTPProgress, SHA-256, disk (fsync)" "$STATE/ours.disk" "$(peak_mib "$STATE/ours.disk")"
row "curl -o + sync, disk" "$STATE/curl.disk" "$(peak_mib "$STATE/curl.disk")"
awk -v a="$ours" -v b="$theirs" \
  'BEGIN {printf "signed download throughput ours/curl (tmpfs): %.3f (goal >= 0.95)\n", b / a}'
awk -v a="$(median "$STATE/ours.md5")" -v b="$(median "$STATE/tee.tmpfs")" \
  'BEGIN {printf "unsigned download throughput ours/(curl | tee | md5sum) (tmpfs): %.3f (goal >= 0.95)\n", b / a}'
awk -v a="$(median "$STATE/ours.none")" -v b="$theirs" \
  'BEGIN {printf "throughput ratio ours/curl, no checks (tmpfs): %.3f\n", b / a}'
