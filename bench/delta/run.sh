#!/bin/sh
# A delta update against the whole file over a slow link, a whole process each time, best of
# RUNS: `atualizador --executar 20.9 big.bin` at the signed level, the installed big.bin being
# the previous build (the patch comes) or not (the whole file comes), and `curl -o` of the
# whole file as a reference. The new build changes 1% of the SIZE_MIB random bytes in 64
# runs. nginx serves the release statically at RATE (limit_rate), as a customer's link.
#   bench/delta/run.sh   (BASE=18750 RUNS=2 SIZE_MIB=64 RATE=4m may be set; radosgw
#                         BASE..BASE+9, nginx BASE+10)
# With RGW_PORT set, a radosgw already running there is used (and left running).
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
BASE=${BASE:-18750}
NGINX_PORT=${NGINX_PORT:-$((BASE + 10))}
RUNS=${RUNS:-2}
SIZE_MIB=${SIZE_MIB:-64}
RATE=${RATE:-4m}
BUCKET=bench-delta
VERSION=20.9

cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target atualizador >/dev/null

STATE=$(mktemp -d /tmp/bench-delta.XXXXXX)
SHM=$(mktemp -d /dev/shm/bench-delta.XXXXXX)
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
# The customer's link.
sed -i "s|^http {|http {\n  limit_rate $RATE;|" "$STATE/nginx/nginx.conf"
nginx -c "$STATE/nginx/nginx.conf" -s reload 2>/dev/null
sleep 1
CA=$STATE/nginx/tls/cert.pem
WEB=https://localhost:$NGINX_PORT

# Two builds, the maker's key, the customer's system folder on tmpfs.
mkdir -p "$STATE/v1/$VERSION" "$STATE/v2/$VERSION"
head -c $((SIZE_MIB * 1048576)) /dev/urandom >"$STATE/v1/$VERSION/big.bin"
/usr/bin/python3 - "$STATE/v1/$VERSION/big.bin" "$STATE/v2/$VERSION/big.bin" <<'PY'
import os, sys
data = bytearray(open(sys.argv[1], "rb").read())
blocks, block = 64, len(data) // 100 // 64
for i in range(blocks):
    at = len(data) // blocks * i + 4096
    data[at:at + block] = os.urandom(block)
open(sys.argv[2], "wb").write(data)
PY
openssl genpkey -algorithm ed25519 -out "$STATE/chave.pem" 2>/dev/null
PUBLIC_KEY=$(openssl pkey -in "$STATE/chave.pem" -pubout -outform DER | tail -c 32 | base64)
EXE=$SHM/VEK/exe
mkdir -p "$EXE" "$SHM/curl"
cp "$BUILD/atualizador" "$EXE/atualizador"
{
  storage_settings
  cat <<INI
[release]
web_address=$WEB
public_key=$PUBLIC_KEY
[network]
ca_file=$CA
[log]
support_log=$STATE/atualizador.log
INI
} >"$EXE/atualizador.ini"

# The maker publishes both builds; the web address serves the new one and its patch.
/usr/bin/python3 "$ROOT/tools/s3-layout.py" --endpoint "http://127.0.0.1:$PORT" \
  --access-key "$ACCESS_KEY" --secret-key "$SECRET_KEY" --bucket "$BUCKET" \
  --versioned --reset --public >/dev/null
for build in v1 v2; do
  (cd "$EXE" && ./atualizador --publicar "$STATE/$build" --chave-privada "$STATE/chave.pem") \
    >"$STATE/publicacao-$build.log" 2>&1 || { cat "$STATE/publicacao-$build.log" >&2; exit 1; }
done
PATCH_KEY=$(sed -n 's/.*PATCH PUBLICADO [^:]*: \([^ ]*\) .*/\1/p' "$STATE/publicacao-v2.log")
[ -n "$PATCH_KEY" ] || { echo "no patch was published" >&2; cat "$STATE/publicacao-v2.log" >&2; exit 1; }
mkdir -p "$STATE/nginx/www/$VERSION" "$STATE/nginx/www/$(dirname "$PATCH_KEY")"
cp "$STATE/v2/$VERSION/big.bin" "$STATE/nginx/www/$VERSION/"
curl -sS -o "$STATE/nginx/www/$PATCH_KEY" "http://127.0.0.1:$PORT/$BUCKET/$PATCH_KEY"
PATCH_BYTES=$(stat -c %s "$STATE/nginx/www/$PATCH_KEY")

now() { date +%s%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN {printf "%.4f", (e - s) / 1e9}'; }

# ours NAME INSTALLED: the update from INSTALLED; appends its seconds.
ours() {
  rm -rf "$EXE"/*big.bin "$EXE/.atualizando" "$STATE/atualizador.log"
  cp "$1" "$EXE/big.bin"
  start=$(now)
  (cd "$EXE" && ./atualizador --executar "$VERSION" big.bin) >"$STATE/out" 2>"$STATE/err" ||
    { echo "$2 failed:" >&2; cat "$STATE/out" "$STATE/err" >&2; exit 1; }
  end=$(now)
  echo "$(seconds "$start" "$end")" >>"$STATE/$2"
  cmp -s "$EXE/big.bin" "$STATE/v2/$VERSION/big.bin" || { echo "$2: wrong big.bin" >&2; exit 1; }
  grep -q "ARQUIVO $VERSION/big.bin $3" "$STATE/atualizador.log" ||
    { echo "$2: not by $3" >&2; exit 1; }
}

printf 'outro programa\n' >"$STATE/outro.bin"
i=0
while [ $i -lt "$RUNS" ]; do
  ours "$STATE/v1/$VERSION/big.bin" delta "POR PATCH"
  ours "$STATE/outro.bin" full "COMPLETO"
  start=$(now)
  curl -sS --cacert "$CA" -o "$SHM/curl/big.bin" "$WEB/$VERSION/big.bin"
  echo "$(seconds "$start" "$(now)")" >>"$STATE/curl"
  i=$((i + 1))
done

best() { sort -n "$STATE/$1" | head -1; }
echo "Update of a $SIZE_MIB MiB program with 1% changed over a link of $RATE/s, best of $RUNS"
echo "(patch: $PATCH_BYTES bytes)"
echo "| run                                         | seconds |"
echo "|---------------------------------------------|---------|"
printf '| %-43s | %7.3f |\n' "--executar, signed, patch from the installed" "$(best delta)"
printf '| %-43s | %7.3f |\n' "--executar, signed, whole file" "$(best full)"
printf '| %-43s | %7.3f |\n' "curl -o (whole file, reference)" "$(best curl)"
awk -v d="$(best delta)" -v f="$(best full)" \
  'BEGIN {printf "delta update speed-up against the whole file: %.1f (goal >= 5)\n", f / d}'
