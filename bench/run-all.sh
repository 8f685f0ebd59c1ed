#!/bin/sh
# Runs every benchmark, each against its peer in the same run, and prints their tables and
# a summary. Servers listen on 127.0.0.1, ports BASE..BASE+49 (BASE=18750):
#   radosgw BASE..BASE+9, nginx BASE+10, the fault server BASE+20, the start-up's listener
#   BASE+30, a port where nothing listens BASE+49.
#   bench/run-all.sh            (BASE= and BUILD_ROOT= may be set; the benchmarks build in
#                                BUILD_ROOT/build-bench, as each script alone does)
# Each benchmark is bounded by `timeout`; one that fails or runs over is reported and the
# others still run.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_ROOT=${BUILD_ROOT:-$ROOT}
BASE=${BASE:-18750}
RGW_PORT=$BASE
NGINX_PORT=$((BASE + 10))
FAULT_PORT=$((BASE + 20))
LISTEN_PORT=$((BASE + 30))
CLOSED_PORT=$((BASE + 49))
OUT=$(mktemp -d /tmp/bench-all.XXXXXX)

cleanup() {
  sh "$ROOT/tools/radosgw.sh" stop "$OUT/radosgw" >/dev/null 2>&1
  rm -rf "$OUT"
}
trap cleanup EXIT INT TERM

# Runs one benchmark: name, time limit in seconds, command...; its table goes to the screen
# and to $OUT/name.
bench() {
  name=$1
  limit=$2
  shift 2
  echo
  echo "== $name"
  if timeout "$limit" "$@" >"$OUT/$name" 2>"$OUT/$name.err"; then
    cat "$OUT/$name"
  else
    # What it printed still shows (the fault campaign's table tells which run went wrong).
    cat "$OUT/$name"
    echo "($name failed or ran over ${limit} s)"
    tail -5 "$OUT/$name.err"
  fi
}

echo "Benchmarks, $(date -u +%Y-%m-%d), $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(. /etc/os-release && echo "$PRETTY_NAME"), load $(cut -d' ' -f1 /proc/loadavg)"

bench download 600 env PORT="$NGINX_PORT" BUILD_DIR="$BUILD_ROOT/build-bench" \
  sh "$ROOT/bench/download/run.sh"
bench extract 900 env BUILD_DIR="$BUILD_ROOT/build-bench" sh "$ROOT/bench/extract/run.sh"
bench extract-disk 900 env DEST=/tmp RUNS=2 BUILD_DIR="$BUILD_ROOT/build-bench" \
  sh "$ROOT/bench/extract/run.sh"

echo
echo "== radosgw for the listing, the start-up, the update runs and the faults (port $RGW_PORT)"
if timeout 240 sh "$ROOT/tools/radosgw.sh" start "$OUT/radosgw" "$RGW_PORT" >/dev/null; then
  bench listing 900 env RGW_PORT="$RGW_PORT" BUILD_DIR="$BUILD_ROOT/build-bench" \
    sh "$ROOT/bench/listing/run.sh"
  bench startup 600 env RGW_PORT="$RGW_PORT" CLOSED_PORT="$CLOSED_PORT" LISTEN_PORT="$LISTEN_PORT" \
    BUILD_DIR="$BUILD_ROOT/build-bench" sh "$ROOT/bench/startup/run.sh"
  bench executar 900 env RGW_PORT="$RGW_PORT" BASE="$BASE" NGINX_PORT="$NGINX_PORT" \
    BUILD_DIR="$BUILD_ROOT/build-bench" sh "$ROOT/bench/executar/run.sh"
  bench delta 900 env RGW_PORT="$RGW_PORT" BASE="$BASE" NGINX_PORT="$NGINX_PORT" \
    BUILD_DIR="$BUILD_ROOT/build-bench" sh "$ROOT/bench/delta/run.sh"
  bench faults 600 env RGW_PORT="$RGW_PORT" BASE="$BASE" FAULT_PORT="$FAULT_PORT" \
    BUILD_DIR="$BUILD_ROOT/build-bench" sh "$ROOT/bench/faults/run.sh"
  bench versao 1800 env RGW_PORT="$RGW_PORT" BASE="$BASE" NGINX_PORT="$NGINX_PORT" \
    BUILD_DIR="$BUILD_ROOT/build-bench" sh "$ROOT/bench/versao/run.sh"
else
  echo "(radosgw did not start: no listing, update runs or faults; start-up without a store)"
  bench startup 600 env CLOSED_PORT="$CLOSED_PORT" LISTEN_PORT="$LISTEN_PORT" \
    BUILD_DIR="$BUILD_ROOT/build-bench" sh "$ROOT/bench/startup/run.sh"
fi
sh "$ROOT/tools/radosgw.sh" stop "$OUT/radosgw" >/dev/null 2>&1
bench runner 300 env BUILD_DIR="$BUILD_ROOT/build-bench" sh "$ROOT/bench/runner/run.sh" 5

# The summary: one line per goal, from the tables above.
value() { grep -F "$2: " "$OUT/$1" 2>/dev/null | head -1 | sed 's/^.*: \([0-9.]*\).*/\1/'; }
verdict() { awk -v v="$1" -v g="$2" -v op="$3" 'BEGIN {
  if (v == "") print "n/a"; else if ((op == ">=" && v + 0 >= g) || (op == "<=" && v + 0 <= g) || (op == "<" && v + 0 < g)) print "met"; else print "MISSED" }'; }
row() { printf "| %-46s | %10s | %-8s | %-6s |\n" "$1" "${2:-n/a}" "$3" "$(verdict "${2:-}" "$4" "$5")"; }

download_ratio=$(value download "signed download throughput ours/curl (tmpfs)")
download_tee=$(value download "unsigned download throughput ours/(curl | tee | md5sum) (tmpfs)")
download_rss=$(sed -n 's/^| TIdHTTPProgress, SHA-256 (signed), tmpfs *|[^|]*|[^|]*| *\([0-9.]*\).*/\1/p' "$OUT/download" 2>/dev/null)
extract_ratio=$(value extract "ratio ours / faster peer")
listing_speedup=$(value listing "speed-up ours over botocore")
wait_cpu=$(awk -F'|' '/ExecutarAguardar \(window/ {gsub(/ /, ""); if ($3 > 0) printf "%.2f", ($4 + $5) / $3 * 100}' "$OUT/runner" 2>/dev/null)
startup_ms=$(awk -F'|' '/store refused/ {gsub(/ /, ""); print $7}' "$OUT/startup" 2>/dev/null)
headless_ms=$(value startup "headless start to first request, ms")
file1=$(value executar "executar file throughput ours/curl, level 1")
file2=$(value executar "executar file throughput ours/curl, level 2")
package1=$(value executar "executar package time ours/(curl+unzip), level 1")
package2=$(value executar "executar package time ours/(curl+unzip), level 2")
file1tee=$(value executar "executar file throughput ours/(curl | tee | md5sum), level 1")
delta=$(value delta "delta update speed-up against the whole file")
lost=$(value faults "fault campaign files lost")
versao=$(value versao "whole version, sequential/ours")

echo
echo "== summary"
echo "| goal                                           |   measured | goal     | result |"
echo "|------------------------------------------------|------------|----------|--------|"
row "signed download (SHA-256), ours / curl -o" "$download_ratio" ">= 0.95" 0.95 ">="
row "unsigned download (MD5), ours / curl|tee|md5sum" "$download_tee" ">= 0.95" 0.95 ">="
row "download peak RSS, MiB" "$download_rss" "< 64" 64 "<"
row "extraction time, ours / faster of unzip, 7za" "$extract_ratio" "<= 1.10" 1.10 "<="
row "listing speed-up, botocore / ours" "$listing_speedup" ">= 5" 5 ">="
row "CPU during a 5 s wait, % of wall time" "$wait_cpu" "< 1" 1 "<"
row "--executar file throughput / curl, level 1" "$file1" ">= 0.95" 0.95 ">="
row "--executar file throughput / curl, level 2" "$file2" ">= 0.95" 0.95 ">="
row "--executar file / (curl | tee | md5sum), level 1" "$file1tee" ">= 0.95" 0.95 ">="
row "delta update speed-up over the whole file, 4 MiB/s" "$delta" ">= 5" 5 ">="
row "--executar dll time / (curl + unzip), level 1" "$package1" "<= 1.10" 1.10 "<="
row "--executar dll time / (curl + unzip), level 2" "$package2" "<= 1.10" 1.10 "<="
row "fault campaign: program files lost" "$lost" "0" 0 "<="
row "whole version over 100 ms, sequential / ours" "$versao" ">= 2.5" 2.5 ">="
printf "| %-46s | %10s | %-8s | %-6s |\n" "start-up to window shown, ms (store refused)" "${startup_ms:-n/a}" "report" "-"
printf "| %-46s | %10s | %-8s | %-6s |\n" "headless start to first request, ms" "${headless_ms:-n/a}" "report" "-"
