# Sourced by the benchmarks that need the S3 store, once ROOT, STATE and BASE are set: the
# local store's keys, a radosgw, and the [storage] section of the updater's settings.
ACCESS_KEY=$(sed -n 's/^ACCESS_KEY=//p' "$ROOT/tools/radosgw.sh")
SECRET_KEY=$(sed -n 's/^SECRET_KEY=//p' "$ROOT/tools/radosgw.sh")
OWN_RGW=

# Sets PORT: RGW_PORT when it names a radosgw already running (left running), else a
# radosgw of the benchmark's own on BASE, which stop_store stops.
start_store() {
  if [ -n "${RGW_PORT:-}" ]; then
    PORT=$RGW_PORT
  else
    PORT=$BASE
    OWN_RGW=yes
    sh "$ROOT/tools/radosgw.sh" start "$STATE/radosgw" "$PORT" >/dev/null
  fi
}

stop_store() {
  [ -z "$OWN_RGW" ] || sh "$ROOT/tools/radosgw.sh" stop "$STATE/radosgw" >/dev/null 2>&1 || true
}

# The [storage] section of atualizador.ini for BUCKET on the store at PORT.
storage_settings() {
  cat <<INI
[storage]
service_domain=.localhost:$PORT
bucket=$BUCKET
access_key_id=$ACCESS_KEY
secret_access_key=$SECRET_KEY
protocol=http
INI
}
