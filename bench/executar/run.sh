#!/bin/sh
# The headless update as an operator or a script meets it, a whole process each time, against
# the tools a user would otherwise pick, in the same run, RUNS times each, best run reported:
#   - `atualizador --executar 20.9 big.bin` (a program file of SIZE_MIB random bytes) against
#     `curl -sS --cacert CA -o FILE URL`;
#   - `atualizador --executar 20.9 dll` (a package of FILES entries, ZIP_MIB MiB unpacked, made
#     by bench/extract/make_zip.py) against `curl -o dll.zip` followed by `unzip -o -q`;
# each with the release checks of level 1 (size and MD5 against the store's record) and of
# level 2 too (the public key set: signed manifest, SHA-256).
#   bench/executar/run.sh      (BASE=18750 RUNS=3 SIZE_MIB=256 FILES=2000 ZIP_MIB=200 may be
#                               set; radosgw BASE..BASE+9, nginx BASE+10)
# With RGW_PORT set, a radosgw already running there is used (and left running).
# With PROFILE=DIR, each run of the updater goes under `perf record` into DIR/NAME.N.data
# (to see where the time goes; the times are then not comparable).
# The release is published with the updater's own --publicar and a key made here. nginx
# serves the same bytes statically as the release web address, so the figures are those of
# the clients, not of radosgw's reads. Destinations lie on tmpfs (/dev/shm).
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
BASE=${BASE:-18750}
NGINX_PORT=${NGINX_PORT:-$((BASE + 10))}
RUNS=${RUNS:-3}
SIZE_MIB=${SIZE_MIB:-256}
FILES=${FILES:-2000}
ZIP_MIB=${ZIP_MIB:-200}
BUCKET=bench-executar
VERSION=20.9

cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target atualizador >/dev/null

STATE=$(mktemp -d /tmp/bench-executar.XXXXXX)
SHM=$(mktemp -d /dev/shm/bench-executar.XXXXXX)
. "$ROOT/bench/store.sh"
cleanup() {
  sh "$ROOT/tools/nginx.sh" stop "$STATE/nginx" >/dev/null 2>&1 || true
  stop_store
  rm -rf "$STATE" "$SHM"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_store
sh "$ROOT/tools/nginx.sh" start "$STATE/nginx" "$NGINX_PORT"
CA=$STATE/nginx/tls/cert.pem
WEB=https://localhost:$NGINX_PORT

# The release folder, the maker's key and the customer's system folder on tmpfs.
R=$STATE/release
mkdir -p "$R/$VERSION" "$R/instalacao"
head -c $((SIZE_MIB * 1048576)) /dev/urandom >"$R/$VERSION/big.bin"
/usr/bin/python3 "$ROOT/bench/extract/make_zip.py" "$R/instalacao/dll.zip" "$FILES" "$ZIP_MIB"
openssl genpkey -algorithm ed25519 -out "$STATE/chave.pem" 2>/dev/null
PUBLIC_KEY=$(openssl pkey -in "$STATE/chave.pem" -pubout -outform DER | tail -c 32 | base64)
EXE=$SHM/VEK/exe
mkdir -p "$EXE" "$SHM/curl"
cp "$BUILD/atualizador" "$EXE/atualizador"
settings() {
  storage_settings
  cat <<INI
[release]
web_address=$WEB
public_key=$1
[network]
ca_file=$CA
[log]
support_log=$STATE/atualizador.log
INI
}
settings "" >"$EXE/atualizador.ini"
settings "$PUBLIC_KEY" >"$STATE/nivel2.ini"

# The maker publishes into an empty versioned bucket; the web address serves the same bytes.
/usr/bin/python3 "$ROOT/tools/s3-layout.py" --endpoint "http://127.0.0.1:$PORT" \
  --access-key "$ACCESS_KEY" --secret-key "$SECRET_KEY" --bucket "$BUCKET" \
  --versioned --reset --public >/dev/null
(cd "$EXE" && ./atualizador --publicar "$R" --chave-privada "$STATE/chave.pem") \
  >"$STATE/publicacao.log" 2>&1 || { cat "$STATE/publicacao.log" >&2; exit 1; }
cp -al "$R/$VERSION" "$R/instalacao" "$STATE/nginx/www/" 2>/dev/null ||
  cp -a "$R/$VERSION" "$R/instalacao" "$STATE/nginx/www/"

now() { date +%s%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN {printf "%.4f", (e - s) / 1e9}'; }

# Before each run both sides start alike: the old program file alone, no backup, no package.
reset_system() {
  rm -rf "$EXE"/*big.bin "$EXE"/pasta* "$EXE/dll.zip" "$SHM/curl"
  mkdir -p "$SHM/curl"
  printf 'programa antigo\n' >"$EXE/big.bin"
  rm -f "$STATE/atualizador.log"
}

# Storage and download milliseconds of the last run, from the support log's request lines.
request_ms() {
  awk -v web="$WEB" '/REQUISICAO: / {
      for (i = 1; i <= NF; i++) if ($i ~ /^ms=/) ms = substr($i, 4)
      if (index($0, " " web "/") > 0) d += ms; else s += ms }
    END {printf "%d %d", s, d}' "$STATE/atualizador.log"
}

# ours NAME OPTION [CONFIG]: one run of the updater; appends "seconds storage_ms download_ms".
ours() {
  name=$1 option=$2
  shift 2
  reset_system
  start=$(now)
  set -- ./atualizador "$@" --executar "$VERSION" "$option"
  if [ -n "${PROFILE:-}" ]; then
    mkdir -p "$PROFILE"
    set -- perf record -q -o "$PROFILE/$name.$i.data" "$@"
  fi
  (cd "$EXE" && "$@") >"$STATE/out" 2>"$STATE/err" ||
    { echo "$name failed:" >&2; cat "$STATE/out" "$STATE/err" >&2; exit 1; }
  end=$(now)
  echo "$(seconds "$start" "$end") $(request_ms)" >>"$STATE/$name"
  if [ "$option" = big.bin ]; then
    cmp -s "$EXE/big.bin" "$R/$VERSION/big.bin" || { echo "$name: wrong big.bin" >&2; exit 1; }
  else
    [ "$(find "$EXE" -path "$EXE/pasta*" -type f | wc -l)" = "$FILES" ] ||
      { echo "$name: not every entry unpacked" >&2; exit 1; }
  fi
}

peer_file() {
  reset_system
  start=$(now)
  curl -sS --cacert "$CA" -o "$SHM/curl/big.bin" "$WEB/$VERSION/big.bin"
  end=$(now)
  echo "$(seconds "$start" "$end")" >>"$STATE/curl"
  cmp -s "$SHM/curl/big.bin" "$R/$VERSION/big.bin" || { echo "curl: wrong big.bin" >&2; exit 1; }
}

# What a careful user would add: curl, then the MD5 of what arrived (a reference, no goal).
peer_file_checked() {
  reset_system
  start=$(now)
  curl -sS --cacert "$CA" -o "$SHM/curl/big.bin" "$WEB/$VERSION/big.bin"
  md5sum "$SHM/curl/big.bin" >/dev/null
  end=$(now)
  echo "$(seconds "$start" "$end")" >>"$STATE/curl-md5sum"
}

# The same work as level 1, the way a careful user would do it in one pass: the MD5 of the
# bytes as they arrive.
peer_file_tee() {
  reset_system
  start=$(now)
  curl -sS --cacert "$CA" "$WEB/$VERSION/big.bin" | tee "$SHM/curl/big.bin" | md5sum >/dev/null
  end=$(now)
  echo "$(seconds "$start" "$end")" >>"$STATE/curl-tee-md5sum"
}

peer_package() {
  reset_system
  start=$(now)
  curl -sS --cacert "$CA" -o "$SHM/curl/dll.zip" "$WEB/instalacao/dll.zip"
  unzip -o -q "$SHM/curl/dll.zip" -d "$SHM/curl"
  end=$(now)
  echo "$(seconds "$start" "$end")" >>"$STATE/curl-unzip"
  [ "$(find "$SHM/curl" -path "$SHM/curl/pasta*" -type f | wc -l)" = "$FILES" ] ||
    { echo "unzip: not every entry unpacked" >&2; exit 1; }
}

# What the digests alone cost: openssl over the file in memory.
digest_seconds() {
  start=$(now)
  openssl dgst "-$1" "$R/$VERSION/big.bin" >/dev/null
  seconds "$start" "$(now)"
}
cat "$R/$VERSION/big.bin" >/dev/null

i=0
while [ $i -lt "$RUNS" ]; do
  ours file1 big.bin
  ours file2 big.bin --config "$STATE/nivel2.ini"
  peer_file
  peer_file_checked
  peer_file_tee
  ours package1 dll
  ours package2 dll --config "$STATE/nivel2.ini"
  peer_package
  echo "$(digest_seconds md5) $(digest_seconds sha256)" >>"$STATE/digests"
  i=$((i + 1))
done

best() { sort -n "$STATE/$1" | head -1; }
seconds_of() { best "$1" | awk '{print $1}'; }
row() {
  best "$2" | awk -v n="$1" -v b="$3" '{
      s = $1; st = ($2 == "") ? "-" : sprintf("%.3f", $2 / 1000); dl = ($3 == "") ? "-" : sprintf("%.3f", $3 / 1000)
      printf "| %-44s | %7.3f | %6.0f | %7s | %8s |\n", n, s, b / 1048576 / s, st, dl }'
}
BIG=$((SIZE_MIB * 1048576))
ZIP=$(stat -c %s "$R/instalacao/dll.zip")
echo "Whole-process update on tmpfs, best of $RUNS (storage and download: the request times"
echo "of the support log in that run)"
echo "| run                                          | seconds |  MiB/s | storage | download |"
echo "|----------------------------------------------|---------|--------|---------|----------|"
row "--executar $VERSION big.bin, level 1 (MD5)" file1 "$BIG"
row "--executar $VERSION big.bin, level 2 (manifest)" file2 "$BIG"
row "curl -o big.bin" curl "$BIG"
row "curl -o big.bin && md5sum (reference)" curl-md5sum "$BIG"
row "curl | tee big.bin | md5sum" curl-tee-md5sum "$BIG"
row "--executar $VERSION dll, level 1 (MD5)" package1 "$ZIP"
row "--executar $VERSION dll, level 2 (manifest)" package2 "$ZIP"
row "curl -o dll.zip && unzip -o -q" curl-unzip "$ZIP"
sort -n "$STATE/digests" | head -1 | awk -v b="$BIG" '{
  printf "MD5 of big.bin alone (openssl dgst): %.3f s; SHA-256: %.3f s\n", $1, $2 }'
awk -v a="$(seconds_of file1)" -v b="$(seconds_of curl)" \
  'BEGIN {printf "executar file throughput ours/curl, level 1: %.3f (goal >= 0.95)\n", b / a}'
awk -v a="$(seconds_of file1)" -v b="$(seconds_of curl-tee-md5sum)" \
  'BEGIN {printf "executar file throughput ours/(curl | tee | md5sum), level 1: %.3f (goal >= 0.95)\n", b / a}'
awk -v a="$(seconds_of file2)" -v b="$(seconds_of curl)" \
  'BEGIN {printf "executar file throughput ours/curl, level 2 (SHA-256 only): %.3f (goal >= 0.95)\n", b / a}'
awk -v a="$(seconds_of package1)" -v b="$(seconds_of curl-unzip)" \
  'BEGIN {printf "executar package time ours/(curl+unzip), level 1: %.3f (goal <= 1.10)\n", a / b}'
awk -v a="$(seconds_of package2)" -v b="$(seconds_of curl-unzip)" \
  'BEGIN {printf "executar package time ours/(curl+unzip), level 2: %.3f (goal <= 1.10)\n", a / b}'
