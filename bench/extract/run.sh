#!/bin/sh
# Extracts a package of FILES entries and SIZE_MIB MiB into an empty folder with the update
# run's extraction (extract_driver), `unzip -o -q` and `7za x -y`, in turn, RUNS times each;
# prints the best run of each and the ratio of ours to the faster of the two.
#   bench/extract/run.sh         (RUNS=3 FILES=2000 SIZE_MIB=200 DEST=/dev/shm may be set)
# DEST=/dev/shm keeps the disk out of the ratio; DEST=/tmp writes to the disk.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
RUNS=${RUNS:-3}
FILES=${FILES:-2000}
SIZE_MIB=${SIZE_MIB:-200}
DEST=${DEST:-/dev/shm}

cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target extract_driver >/dev/null
DRIVER=$BUILD/extract_driver

STATE=$(mktemp -d /tmp/bench-extract.XXXXXX)
OUT=$(mktemp -d "$DEST/bench-extract.XXXXXX")
trap 'rm -rf "$STATE" "$OUT"' EXIT
ZIP=$STATE/pacote.zip
/usr/bin/python3 "$ROOT/bench/extract/make_zip.py" "$ZIP" "$FILES" "$SIZE_MIB"

# Runs "$@" into a fresh folder; appends "seconds peak_rss_kib user_s system_s" to $STATE/$1.
measure() {
  name=$1
  shift
  rm -rf "$OUT/x"
  mkdir "$OUT/x"
  sync
  start=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$STATE/rss" "$@" >/dev/null
  end=$(date +%s%N)
  count=$(find "$OUT/x" -type f | wc -l)
  [ "$count" = "$FILES" ] || { echo "$name extracted $count files" >&2; exit 1; }
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN {print (e - s) / 1e9}') $(cat "$STATE/rss")" \
    >>"$STATE/$name"
}

i=0
while [ $i -lt "$RUNS" ]; do
  measure ours "$DRIVER" "$ZIP" "$OUT/x"
  measure unzip unzip -o -q "$ZIP" -d "$OUT/x"
  measure 7za 7za x -y -bd "-o$OUT/x" "$ZIP"
  i=$((i + 1))
done

best() { sort -n "$STATE/$1" | head -1 | awk '{print $1}'; }
rss() { sort -k2 -n "$STATE/$1" | tail -1 | awk '{printf "%.1f", $2 / 1024}'; }
cpu() { sort -n "$STATE/$1" | head -1 | awk '{printf "%.2f", $3 + $4}'; }
row() { awk -v n="$1" -v s="$(best "$2")" -v m="$(rss "$2")" -v c="$(cpu "$2")" -v b="$SIZE_MIB" \
  'BEGIN {printf "| %-22s | %7.3f | %6.0f | %5s | %12s |\n", n, s, b / s, c, m}'; }
echo "Extraction of $FILES files, $SIZE_MIB MiB, into $DEST, best of $RUNS"
echo "| extractor              | seconds |  MiB/s | CPU s | peak RSS MiB |"
echo "|------------------------|---------|--------|-------|--------------|"
row "ExtrairPacote" ours
row "unzip -o -q" unzip
row "7za x -y" 7za
awk -v o="$(best ours)" -v u="$(best unzip)" -v s="$(best 7za)" 'BEGIN {
  f = u < s ? u : s
  printf "ratio ours / faster peer: %.2f (goal <= 1.10)\n", o / f }'
