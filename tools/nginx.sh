#!/bin/sh
# nginx over TLS on 127.0.0.1, serving STATE_DIR/www laid out like the release bucket.
#   tools/nginx.sh start STATE_DIR PORT [STORE_PORT] -> https://localhost:PORT/, ready on return
#   tools/nginx.sh stop  STATE_DIR
# With STORE_PORT, https://localhost:PORT/balde/BUCKET/KEY is the object of the S3 store on
# 127.0.0.1:STORE_PORT (path style, read without credentials), as a bucket's public address
# serves it: what is published there is what is downloaded.
# Clients trust STATE_DIR/tls/cert.pem (a self-signed certificate for localhost and
# 127.0.0.1) through their CA file setting. STATE_DIR/tls/untrusted.pem is a second
# certificate of the same kind that no server uses: a CA file that trusts nothing here.
# GET /redirect/... answers a 302; nothing else redirects, and folders are not listed.
set -eu

usage() {
  echo "usage: $0 start STATE_DIR PORT | stop STATE_DIR" >&2
  exit 2
}

# True while the process runs; a zombie waiting for its parent to reap it has ended.
running() {
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ]
}

stop_server() {
  dir=$1
  pidfile="$dir/nginx.pid"
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile" 2>/dev/null || true)
  if [ -n "$pid" ] && running "$pid"; then
    kill "$pid" 2>/dev/null || true
    i=0
    while running "$pid" && [ $i -lt 100 ]; do
      sleep 0.05
      i=$((i + 1))
    done
    running "$pid" && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

make_certificate() {
  name=$1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
    -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/tls/$name.key" -out "$dir/tls/$name.pem" 2>/dev/null
}

write_config() {
  user_line=""
  [ "$(id -u)" = 0 ] && user_line="user root;"
  store_map=""
  store_location=""
  if [ -n "$store_port" ]; then
    # The address as the client wrote it, still percent-encoded, so that every key arrives
    # at the store as it was signed and published.
    store_map="  map \$request_uri \$store_path { ~^/balde(?<path>/[^?]*) \$path; }"
    store_location="    location /balde/ { proxy_pass http://127.0.0.1:$store_port\$store_path; proxy_buffering off; }"
  fi
  cat >"$dir/nginx.conf" <<EOF
$user_line
worker_processes 1;
daemon on;
pid $dir/nginx.pid;
error_log $dir/log/error.log;
events { worker_connections 256; }
http {
  access_log $dir/log/access.log;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  absolute_redirect off;
  autoindex off;
$store_map
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $dir/tls/cert.pem;
    ssl_certificate_key $dir/tls/cert.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $dir/www;
    location /redirect/ { return 302 /moved/; }
$store_location
    # A folder answers 404 instead of a redirect to its name with a trailing "/".
    location / { try_files \$uri =404; }
  }
}
EOF
}

start() {
  dir=$1
  port=$2
  store_port=${3:-}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  stop_server "$dir"
  rm -rf "$dir/www" "$dir/tmp" "$dir/log" "$dir/tls"
  mkdir -p "$dir/www/instalacao/firebird" "$dir/www/PADRAO" "$dir/tmp" "$dir/log" "$dir/tls"
  make_certificate cert
  make_certificate untrusted
  write_config
  nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/log/error.log"
}

[ $# -ge 2 ] || usage
case "$1" in
  start)
    [ $# -eq 3 ] || [ $# -eq 4 ] || usage
    start "$2" "$3" "${4:-}"
    ;;
  stop)
    [ -d "$2" ] && stop_server "$(cd "$2" && pwd)"
    ;;
  *) usage ;;
esac
