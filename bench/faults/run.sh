#!/bin/sh
# A fault campaign with the real updater: RUNS whole-version runs (`atualizador --executar
# VERSION ""`, a whole process each), the release web address pointing at
# tools/fault-server.py, which breaks the first tries of every file with a chain drawn at
# random for each run (a reset mid-body, 500, 502, 503, 429 with Retry-After 1, a body
# shorter than its Content-Length; 1 or 2 faults per file, now and then more than the three
# retries allow, and that run fails). After each run every program file must be whole, old
# or new, and no partial file may be left. Reports the runs, the injected faults, the runs
# completed, the files lost (goal 0) and the bytes fetched again (from the support log).
#   bench/faults/run.sh     (BASE=18750 RUNS=8 FILES=10 FAULTS_SEED= may be set; radosgw
#                            BASE..BASE+9, nginx BASE+10 for a moment, fault server BASE+20)
# With RGW_PORT set, a radosgw already running there is used (and left running). The same
# FAULTS_SEED draws the same chains again.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
BASE=${BASE:-18750}
FAULT_PORT=${FAULT_PORT:-$((BASE + 20))}
RUNS=${RUNS:-8}
FILES=${FILES:-10}
SEED=${FAULTS_SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
BUCKET=bench-falhas
VERSION=20.8

cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 --target atualizador >/dev/null

STATE=$(mktemp -d /tmp/bench-faults.XXXXXX)
. "$ROOT/bench/store.sh"
cleanup() {
  /usr/bin/python3 "$ROOT/tools/fault-server.py" stop "$STATE/fault-server" 2>/dev/null || true
  sh "$ROOT/tools/nginx.sh" stop "$STATE/nginx" >/dev/null 2>&1 || true
  stop_store
  rm -rf "$STATE"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_store
# nginx's test certificate, trusted through the CA file, serves the fault server too.
sh "$ROOT/tools/nginx.sh" start "$STATE/nginx" "$((BASE + 10))"
sh "$ROOT/tools/nginx.sh" stop "$STATE/nginx"
CA=$STATE/nginx/tls/cert.pem

# The release (the web folder) and the old program files: random bytes, a few hundred KiB.
WWW=$STATE/www
mkdir -p "$WWW/$VERSION" "$WWW/instalacao" "$STATE/velhos"
/usr/bin/python3 - "$WWW" "$VERSION" "$STATE/velhos" "$FILES" <<'PY'
import os, random, sys, zipfile
www, version, old, files = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
for i in range(1, files + 1):
    name = "Arq%02d.exe" % i
    for folder in (os.path.join(www, version), old):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(os.urandom(random.randint(200, 600) * 1024))
for package in ("dll", "schemas", "relatorios"):
    with zipfile.ZipFile(os.path.join(www, "instalacao", package + ".zip"), "w") as z:
        for j in range(4):
            z.writestr("%s/arquivo%d.bin" % (package, j), os.urandom(64 * 1024))
PY

# The system folder; its settings carry the maker's public key (every download is checked
# against the store's record and the signed manifest).
openssl genpkey -algorithm ed25519 -out "$STATE/chave.pem" 2>/dev/null
PUBLIC_KEY=$(openssl pkey -in "$STATE/chave.pem" -pubout -outform DER | tail -c 32 | base64)
SYSTEM=$STATE/VEK
mkdir -p "$SYSTEM/exe"
cp "$BUILD/atualizador" "$SYSTEM/exe/atualizador"
settings() {
  storage_settings
  cat <<INI
[release]
web_address=$1
public_key=$PUBLIC_KEY
[network]
ca_file=$CA
INI
}
settings WEB_ADDRESS >"$SYSTEM/exe/settings.ini"
settings "https://localhost:$FAULT_PORT" >"$SYSTEM/exe/atualizador.ini"

# The maker publishes the same bytes into the store.
/usr/bin/python3 "$ROOT/tools/s3-layout.py" --endpoint "http://127.0.0.1:$PORT" \
  --access-key "$ACCESS_KEY" --secret-key "$SECRET_KEY" --bucket "$BUCKET" \
  --versioned --reset --public >/dev/null
(cd "$SYSTEM/exe" && ./atualizador --publicar "$WWW" --chave-privada "$STATE/chave.pem") \
  >"$STATE/publicacao.log" 2>&1 || { cat "$STATE/publicacao.log" >&2; exit 1; }

/usr/bin/python3 "$ROOT/tools/fault-server.py" start "$STATE/fault-server" "$FAULT_PORT" \
  --root "$WWW" --tls "$CA" "$STATE/nginx/tls/cert.key"
/usr/bin/python3 "$ROOT/bench/faults/campaign.py" "$SYSTEM" "$WWW" "$VERSION" "$FAULT_PORT" \
  "$RUNS" "$SEED"
