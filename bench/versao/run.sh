#!/bin/sh
# A whole version over a far link: `atualizador --executar 20.9 ""` for a version of FILES
# program files of SIZE_MIB MiB each (and the three small packages every whole version brings),
# whole process, through a relay that adds DELAY_MS to every round trip
# (bench/versao/latencia.py), against the sequential updater it replaced (the same program
# at BASELINE, which fetched and replaced the files one after another), in turn, RUNS times
# each, best run reported. Goal: ours at least 2.5 times faster.
#   bench/versao/run.sh   (BASE=18750 RUNS=3 FILES=20 SIZE_MIB=2 DELAY_MS=100 BASELINE=7b93d0c
#                          may be set; radosgw BASE..BASE+9, nginx BASE+10, relay BASE+11)
# UPDATER= and BASELINE_UPDATER= name programs already built; otherwise both are built here in
# Release (the baseline from `git archive BASELINE`). With RGW_PORT set, a radosgw already
# running there is used (and left running). The system folders lie on tmpfs (/dev/shm).
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
BASE=${BASE:-18750}
NGINX_PORT=${NGINX_PORT:-$((BASE + 10))}
RELAY_PORT=${RELAY_PORT:-$((BASE + 11))}
RUNS=${RUNS:-3}
FILES=${FILES:-20}
SIZE_MIB=${SIZE_MIB:-2}
DELAY_MS=${DELAY_MS:-100}
BASELINE=${BASELINE:-7b93d0c}
BUCKET=bench-versao
VERSION=20.9

if [ -z "${UPDATER:-}" ]; then
  cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j2 --target atualizador >/dev/null
  UPDATER=$BUILD/atualizador
fi
if [ -z "${BASELINE_UPDATER:-}" ]; then
  rm -rf "$BUILD/sequencial-src"
  mkdir -p "$BUILD/sequencial-src"
  git -C "$ROOT" archive "$BASELINE" | tar -x -C "$BUILD/sequencial-src"
  cmake -S "$BUILD/sequencial-src/bench" -B "$BUILD/sequencial" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD/sequencial" -j2 --target atualizador >/dev/null
  BASELINE_UPDATER=$BUILD/sequencial/atualizador
fi

STATE=$(mktemp -d /tmp/bench-versao.XXXXXX)
SHM=$(mktemp -d /dev/shm/bench-versao.XXXXXX)
RELAY_PID=
. "$ROOT/bench/store.sh"
cleanup() {
  [ -z "$RELAY_PID" ] || kill "$RELAY_PID" 2>/dev/null || true
  sh "$ROOT/tools/nginx.sh" stop "$STATE/nginx" >/dev/null 2>&1 || true
  stop_store
  rm -rf "$STATE" "$SHM"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_store
sh "$ROOT/tools/nginx.sh" start "$STATE/nginx" "$NGINX_PORT"
CA=$STATE/nginx/tls/cert.pem
/usr/bin/python3 "$ROOT/bench/versao/latencia.py" "$RELAY_PORT" "$NGINX_PORT" "$DELAY_MS" \
  >"$STATE/relay.out" 2>&1 &
RELAY_PID=$!
for _ in $(seq 50); do grep -q ready "$STATE/relay.out" 2>/dev/null && break; sleep 0.1; done
WEB=https://localhost:$RELAY_PORT

# The release: the program files, and the packages as small archives.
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
openssl genpkey -algorithm ed25519 -out "$STATE/chave.pem" 2>/dev/null

# Two customers' systems alike but for the program.
settings() {
  storage_settings
  cat <<INI
[release]
web_address=$WEB
[network]
ca_file=$CA
[log]
support_log=$STATE/$1.log
INI
}
for side in ours sequential; do
  mkdir -p "$SHM/$side/VEK/exe"
  settings "$side" >"$SHM/$side/VEK/exe/atualizador.ini"
done
cp "$UPDATER" "$SHM/ours/VEK/exe/atualizador"
cp "$BASELINE_UPDATER" "$SHM/sequential/VEK/exe/atualizador"

/usr/bin/python3 "$ROOT/tools/s3-layout.py" --endpoint "http://127.0.0.1:$PORT" \
  --access-key "$ACCESS_KEY" --secret-key "$SECRET_KEY" --bucket "$BUCKET" \
  --versioned --reset --public >/dev/null
(cd "$SHM/ours/VEK/exe" && ./atualizador --publicar "$R" --chave-privada "$STATE/chave.pem") \
  >"$STATE/publicacao.log" 2>&1 || { cat "$STATE/publicacao.log" >&2; exit 1; }
cp -a "$R/$VERSION" "$R/instalacao" "$STATE/nginx/www/"

now() { date +%s%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN {printf "%.4f", (e - s) / 1e9}'; }

# Before each run: the old program files alone, no backup, no package, no record of a swap.
reset_system() {
  exe=$SHM/$1/VEK/exe
  find "$SHM/$1" -mindepth 1 -maxdepth 3 ! -path "$exe" ! -path "$SHM/$1/VEK" \
    ! -name atualizador ! -name atualizador.ini -exec rm -rf {} +
  for file in "$R/$VERSION"/*; do printf 'programa antigo\n' >"$exe/$(basename "$file")"; done
  rm -f "$STATE/$1.log"
}

run() {
  side=$1
  reset_system "$side"
  start=$(now)
  (cd "$SHM/$side/VEK/exe" && ./atualizador --executar "$VERSION" "") >"$STATE/out" 2>"$STATE/err" ||
    { echo "$side failed:" >&2; cat "$STATE/out" "$STATE/err" >&2; exit 1; }
  end=$(now)
  echo "$(seconds "$start" "$end")" >>"$STATE/$side"
  for file in "$R/$VERSION"/*; do
    cmp -s "$file" "$SHM/$side/VEK/exe/$(basename "$file")" ||
      { echo "$side: wrong $(basename "$file")" >&2; exit 1; }
  done
}

# One file through the relay, as a reference of what a request costs on this link.
one_file() {
  start=$(now)
  curl -sS --cacert "$CA" -o /dev/null "$WEB/$VERSION/Arq01.exe"
  echo "$(seconds "$start" "$(now)")" >>"$STATE/curl"
}

i=0
while [ $i -lt "$RUNS" ]; do
  run ours
  run sequential
  one_file
  i=$((i + 1))
done

best() { sort -n "$STATE/$1" | head -1; }
echo "Whole version of $FILES files of $SIZE_MIB MiB over a link of $DELAY_MS ms round trip, best of $RUNS"
echo "| run                                              | seconds |"
echo "|--------------------------------------------------|---------|"
printf '| %-48s | %7.3f |\n' "--executar $VERSION \"\", up to 4 files at once" "$(best ours)"
printf '| %-48s | %7.3f |\n' "--executar $VERSION \"\", sequential ($BASELINE)" "$(best sequential)"
printf '| %-48s | %7.3f |\n' "curl, one file of the version (reference)" "$(best curl)"
awk -v a="$(best ours)" -v b="$(best sequential)" \
  'BEGIN {printf "whole version, sequential/ours: %.2f times faster (goal >= 2.5)\n", b / a}'
