#!/bin/sh
# The store and the release web server behind an emulated customer's line: two network
# namespaces joined by bench/linha/linha.py (the delay, rate and loss of `tc netem`, which
# this kernel lacks), radosgw and nginx (TLS for the store and the web address, as a
# customer reaches AWS) on the far side at 10.77.0.2, every client on the near side. For each
# line profile (PROFILES="RTT_MS:RATE_MBIT:LOSS_PERCENT ..."), best of RUNS:
#   - the listing of VERSIONS versions: `atualizador --listar-versoes` against botocore's
#     paginator;
#   - a signed whole version of FILES files of SIZE_MIB MiB and three packages:
#     `atualizador --executar` against curl fetching the same files in one process, four at
#     once (--parallel), and against the line's limit (the bytes over the rate, and the round
#     trips no protocol avoids: TCP, TLS 1.3 and the first request to each host, the listing,
#     the manifest and its signature, one each);
#   - one file of BIG_MIB MiB: the updater's download client against curl;
#   - the TLS handshakes of a whole-version run, per host, from nginx's log.
#   bench/linha/run.sh     (as root; BASE=21500 RUNS=3 VERSIONS=5000 FILES=20 SIZE_MIB=2
#                           BIG_MIB=64 PROFILES="50:20:0.5 150:5:0" may be set)
# Everything it starts is stopped by its process id, and the namespaces go, at the end.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
BASE=${BASE:-21500}
RUNS=${RUNS:-3}
VERSIONS=${VERSIONS:-5000}
FILES=${FILES:-20}
SIZE_MIB=${SIZE_MIB:-2}
BIG_MIB=${BIG_MIB:-64}
PROFILES=${PROFILES:-"50:20:0.5 150:5:0"}
VERSION=20.9
LISTING_BUCKET=bench-listagem
RELEASE_BUCKET=bench-versao
[ "$(id -u)" = 0 ] || { echo "$0: network namespaces need root" >&2; exit 1; }

cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target atualizador download_driver >/dev/null

STATE=$(mktemp -d /tmp/bench-linha.XXXXXX)
SHM=$(mktemp -d /dev/shm/bench-linha.XXXXXX)
NEAR=linha-perto-$$
FAR=linha-longe-$$
LINE_PID=
cleanup() {
  [ -z "$LINE_PID" ] || kill "$LINE_PID" 2>/dev/null || true
  [ ! -f "$STATE/nginx/nginx.pid" ] || kill "$(cat "$STATE/nginx/nginx.pid")" 2>/dev/null || true
  sh "$ROOT/tools/radosgw.sh" stop "$STATE/radosgw" >/dev/null 2>&1 || true
  ip netns del "$NEAR" 2>/dev/null || true
  ip netns del "$FAR" 2>/dev/null || true
  rm -rf "/etc/netns/$NEAR" "$STATE" "$SHM"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
near() { ip netns exec "$NEAR" "$@"; }
far() { ip netns exec "$FAR" "$@"; }

# The line, first without delay, rate or loss while the servers are laid out.
ip netns add "$NEAR"
ip netns add "$FAR"
echo "0 0 0" >"$STATE/profile"
/usr/bin/python3 "$ROOT/bench/linha/linha.py" "$NEAR" "$FAR" "$STATE/profile" >"$STATE/linha.out" 2>&1 &
LINE_PID=$!
for _ in $(seq 50); do grep -q ready "$STATE/linha.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$STATE/linha.out" || { cat "$STATE/linha.out" >&2; exit 1; }
profile() {
  echo "$1 $2 $3" >"$STATE/profile"
  kill -HUP "$LINE_PID"
}
# The near side finds the far side's names through its own hosts file (ip netns exec).
STORE_DOMAIN=s3-sa-east-1.linha.test
mkdir -p "/etc/netns/$NEAR"
echo "10.77.0.2 web.linha.test $STORE_DOMAIN $LISTING_BUCKET.$STORE_DOMAIN $RELEASE_BUCKET.$STORE_DOMAIN" \
  >"/etc/netns/$NEAR/hosts"

# The far side: radosgw on its own loopback, nginx on the line's address in front of it.
far env RGW_DNS_NAME="$STORE_DOMAIN" sh "$ROOT/tools/radosgw.sh" start "$STATE/radosgw" "$BASE" >/dev/null
N=$STATE/nginx
mkdir -p "$N/log" "$N/tmp" "$N/www"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj "/CN=linha.test" \
  -addext "subjectAltName=DNS:web.linha.test,DNS:$STORE_DOMAIN,DNS:*.$STORE_DOMAIN" \
  -keyout "$N/cert.key" -out "$N/cert.pem" 2>/dev/null
CA=$N/cert.pem
cat >"$N/nginx.conf" <<EOF
user root;
worker_processes 1;
daemon on;
pid $N/nginx.pid;
error_log $N/log/error.log;
events { worker_connections 512; }
http {
  # One line per request: its connection, the request's number on it, whether the TLS
  # session was resumed ("r"), the host.
  log_format linha '\$connection \$connection_requests \$ssl_session_reused \$host \$request \$status';
  access_log $N/log/access.log linha;
  client_body_temp_path $N/tmp/body;
  proxy_temp_path $N/tmp/proxy;
  fastcgi_temp_path $N/tmp/fastcgi;
  uwsgi_temp_path $N/tmp/uwsgi;
  scgi_temp_path $N/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  client_max_body_size 0;
  ssl_certificate $N/cert.pem;
  ssl_certificate_key $N/cert.key;
  ssl_protocols TLSv1.2 TLSv1.3;
  server {
    listen 10.77.0.2:443 ssl;
    server_name web.linha.test;
    root $N/www;
    location / { try_files \$uri =404; }
  }
  server {
    listen 10.77.0.2:443 ssl;
    server_name $STORE_DOMAIN *.$STORE_DOMAIN;
    location / {
      proxy_pass http://127.0.0.1:$BASE;
      proxy_set_header Host \$http_host;
      proxy_request_buffering off;
      proxy_buffering off;
    }
  }
}
EOF
far nginx -p "$N" -c "$N/nginx.conf" -e "$N/log/error.log"

ACCESS_KEY=$(sed -n 's/^ACCESS_KEY=//p' "$ROOT/tools/radosgw.sh")
SECRET_KEY=$(sed -n 's/^SECRET_KEY=//p' "$ROOT/tools/radosgw.sh")
layout() {
  far /usr/bin/python3 "$ROOT/tools/s3-layout.py" --endpoint "http://127.0.0.1:$BASE" \
    --access-key "$ACCESS_KEY" --secret-key "$SECRET_KEY" "$@" >/dev/null
}
set -- --bucket "$LISTING_BUCKET" --versioned --reset
f=0
while [ $f -lt 10 ]; do
  set -- "$@" --put-many "20.$f/arquivo" $((VERSIONS / 10))
  f=$((f + 1))
done
layout "$@"
layout --bucket "$RELEASE_BUCKET" --versioned --reset --public

# The signed release: program files, three small packages, a big file apart.
R=$STATE/release
mkdir -p "$R/$VERSION" "$R/instalacao"
i=1
while [ $i -le "$FILES" ]; do
  head -c $((SIZE_MIB * 1048576)) /dev/urandom >"$R/$VERSION/$(printf 'Arq%02d.exe' $i)"
  i=$((i + 1))
done
for package in dll schemas relatorios; do
  /usr/bin/python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(sys.argv[2] + "/leia.txt", "pacote " + sys.argv[2])' "$R/instalacao/$package.zip" "$package"
done
head -c $((BIG_MIB * 1048576)) /dev/urandom >"$N/www/grande.bin"
openssl genpkey -algorithm ed25519 -out "$STATE/chave.pem" 2>/dev/null
PUBLIC_KEY=$(openssl pkey -in "$STATE/chave.pem" -pubout -outform DER | tail -c 32 | base64)

settings() {
  cat <<INI
[storage]
service_domain=.linha.test
bucket=$1
access_key_id=$ACCESS_KEY
secret_access_key=$SECRET_KEY
protocol=https
[release]
web_address=https://web.linha.test
public_key=$PUBLIC_KEY
[network]
ca_file=$CA
[log]
support_log=$STATE/suporte.log
INI
}
EXE=$SHM/VEK/exe
mkdir -p "$EXE"
cp "$BUILD/atualizador" "$EXE/atualizador"
settings "$RELEASE_BUCKET" >"$EXE/atualizador.ini"
settings "$LISTING_BUCKET" >"$STATE/listagem.ini"
(cd "$EXE" && near ./atualizador --publicar "$R" --chave-privada "$STATE/chave.pem") \
  >"$STATE/publicacao.log" 2>&1 || { cat "$STATE/publicacao.log" >&2; exit 1; }
cp -a "$R/$VERSION" "$R/instalacao" "$N/www/"
for name in manifest.json manifest.json.sig; do
  far curl -sS -o "$N/www/$name" "http://127.0.0.1:$BASE/$RELEASE_BUCKET/$name"
done
RELEASE_BYTES=$(du -cb "$R/$VERSION"/* "$R/instalacao"/* | tail -1 | cut -f1)

now() { date +%s%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN {printf "%.3f", (e - s) / 1e9}'; }
# measure NAME COMMAND...: runs it on the near side, appends its seconds to $STATE/NAME.
measure() {
  name=$1
  shift
  start=$(now)
  near "$@" >"$STATE/out" 2>"$STATE/err" || { echo "$name failed:" >&2; cat "$STATE/out" "$STATE/err" >&2; exit 1; }
  echo "$(seconds "$start" "$(now)")" >>"$STATE/$name"
}
reset_system() {
  find "$SHM/VEK" -mindepth 1 -maxdepth 2 ! -path "$EXE" ! -path "$EXE/atualizador" \
    ! -path "$EXE/atualizador.ini" -exec rm -rf {} +
  for file in "$R/$VERSION"/*; do printf 'programa antigo\n' >"$EXE/$(basename "$file")"; done
  rm -f "$STATE/suporte.log"
}
whole_run() {
  reset_system
  : >"$N/log/access.log"
  start=$(now)
  (cd "$EXE" && near ./atualizador --executar "$VERSION" "") >"$STATE/out" 2>"$STATE/err" ||
    { echo "whole run failed:" >&2; cat "$STATE/out" "$STATE/err" >&2; exit 1; }
  echo "$(seconds "$start" "$(now)")" >>"$STATE/ours-run"
  for file in "$R/$VERSION"/*; do
    cmp -s "$file" "$EXE/$(basename "$file")" || { echo "wrong $(basename "$file")" >&2; exit 1; }
  done
  cp "$N/log/access.log" "$STATE/handshakes.log"
}
# The run's files with curl: one process, four at once over kept connections.
curl_files() {
  rm -rf "$SHM/curl"
  mkdir -p "$SHM/curl"
  set --
  for file in "$R/$VERSION"/* "$R/instalacao"/*; do
    rel=${file#"$R/"}
    set -- "$@" -o "$SHM/curl/$(echo "$rel" | tr / _)" "https://web.linha.test/$rel"
  done
  measure curl-run curl -sS --cacert "$CA" --parallel --parallel-max 4 "$@"
}
# New connections (TLS handshakes) per host, and how many of them resumed a session.
handshakes() {
  awk '$2 == 1 {n[$4]++; if ($3 == "r") r[$4]++}
       END {for (h in n) {printf "%s%s %d (%d resumed)", sep, h, n[h], r[h] + 0; sep = ", "}}' \
    "$STATE/handshakes.log"
}

echo "Behind an emulated line (bench/linha/linha.py), best of $RUNS; $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
for p in $PROFILES; do
  rtt=${p%%:*}
  rest=${p#*:}
  rate=${rest%%:*}
  loss=${rest#*:}
  profile "$rtt" "$rate" "$loss"
  rm -f "$STATE/ours-list" "$STATE/botocore" "$STATE/ours-run" "$STATE/curl-run" \
    "$STATE/ours-big" "$STATE/curl-big"
  i=0
  while [ $i -lt "$RUNS" ]; do
    measure ours-list "$EXE/atualizador" --listar-versoes --config "$STATE/listagem.ini"
    measure botocore env AWS_CA_BUNDLE="$CA" /usr/bin/python3 "$ROOT/bench/listing/listar_botocore.py" \
      "https://$STORE_DOMAIN" "$LISTING_BUCKET" "$ACCESS_KEY" "$SECRET_KEY"
    whole_run
    curl_files
    measure ours-big "$BUILD/download_driver" "https://web.linha.test/grande.bin" "$SHM/grande.bin" "$CA"
    measure curl-big curl -sS --cacert "$CA" -o "$SHM/grande.bin" "https://web.linha.test/grande.bin"
    i=$((i + 1))
  done
  best() { sort -n "$STATE/$1" | head -1; }
  # The bytes over the rate, and 8 round trips: TCP and TLS to each host (4), the listing,
  # the manifest, its signature and the first file request (4).
  limit=$(awk -v b="$RELEASE_BYTES" -v r="$rate" -v t="$rtt" 'BEGIN {printf "%.3f", b * 8 / (r * 1e6) + 8 * t / 1000}')
  big_limit=$(awk -v b="$BIG_MIB" -v r="$rate" -v t="$rtt" 'BEGIN {printf "%.3f", b * 1048576 * 8 / (r * 1e6) + 3 * t / 1000}')
  echo
  echo "Line: $rtt ms round trip, $rate Mbit/s, $loss% loss each way"
  echo "| measure                                                  | seconds |"
  echo "|----------------------------------------------------------|---------|"
  printf '| %-56s | %7.3f |\n' "listing $VERSIONS versions: atualizador --listar-versoes" "$(best ours-list)"
  printf '| %-56s | %7.3f |\n' "listing $VERSIONS versions: botocore paginator" "$(best botocore)"
  printf '| %-56s | %7.3f |\n' "signed whole version ($FILES x $SIZE_MIB MiB + 3 packages)" "$(best ours-run)"
  printf '| %-56s | %7.3f |\n' "the same files: curl --parallel --parallel-max 4" "$(best curl-run)"
  printf '| %-56s | %7.3f |\n' "the same files: the line's limit" "$limit"
  printf '| %-56s | %7.3f |\n' "one $BIG_MIB MiB file: the updater's download client" "$(best ours-big)"
  printf '| %-56s | %7.3f |\n' "one $BIG_MIB MiB file: curl" "$(best curl-big)"
  printf '| %-56s | %7.3f |\n' "one $BIG_MIB MiB file: the line's limit" "$big_limit"
  echo "TLS handshakes of the last whole run, per host: $(handshakes)"
  awk -v o="$(best ours-run)" -v l="$limit" -v c="$(best curl-run)" -v ol="$(best ours-list)" \
    -v b="$(best botocore)" -v og="$(best ours-big)" -v cg="$(best curl-big)" 'BEGIN {
      printf "whole run / line limit: %.2f (goal <= 1.15); whole run / curl: %.2f (goal <= 1)\n", o / l, o / c
      printf "listing ours / botocore: %.2f (goal <= 1); big file ours / curl: %.2f (goal <= 1.05)\n", ol / b, og / cg
    }'
done
