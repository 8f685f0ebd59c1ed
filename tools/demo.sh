#!/bin/sh
# Runs the updater on a demo: a local radosgw holds the release bucket, published with the
# updater's --publicar and a key made now; a local nginx serves it and the maker's download
# site over TLS, and demo/sistema is a customer's system folder with the updater in
# VEK/exe/. Opens the window on the display; without one it runs under Xvfb and saves a
# screenshot to demo/janela.png. The servers stop when the window closes or on Ctrl-C.
#   tools/demo.sh BUILD_DIR [updater arguments...]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
shift
DEMO=$ROOT/demo
RGW_PORT=${DEMO_RGW_PORT:-17480}
NGINX_PORT=${DEMO_NGINX_PORT:-17443}
mkdir -p "$DEMO"

stop_servers() {
  sh "$ROOT/tools/nginx.sh" stop "$DEMO/nginx" >/dev/null 2>&1 || true
  sh "$ROOT/tools/radosgw.sh" stop "$DEMO/radosgw" >/dev/null 2>&1 || true
}
trap stop_servers EXIT
trap 'exit 130' INT TERM

echo "Starting the local S3 store and web server..."
sh "$ROOT/tools/radosgw.sh" start "$DEMO/radosgw" "$RGW_PORT" >/dev/null
sh "$ROOT/tools/nginx.sh" start "$DEMO/nginx" "$NGINX_PORT" "$RGW_PORT" >/dev/null
rm -rf "$DEMO/sistema"
rm -rf "$DEMO/nginx/www"
sh "$ROOT/tools/demo-layout.sh" "$RGW_PORT" "$DEMO/nginx/www" "https://localhost:$NGINX_PORT" \
  "$DEMO/nginx/tls/cert.pem" "$DEMO/sistema" "$BUILD/app/atualizador"
echo "Demo system folder: $DEMO/sistema/VEK"

cd "$DEMO/sistema/VEK/exe"
export XDG_CONFIG_HOME="$DEMO/sistema/config"
export XDG_RUNTIME_DIR="$DEMO/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
if [ $# -gt 0 ]; then
  ./atualizador "$@"
elif [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  ./atualizador
else
  echo "No display: running under Xvfb and saving a screenshot to demo/janela.png"
  xvfb-run -a -s "-screen 0 800x600x24" ./atualizador --captura "$DEMO/janela.png"
  ./atualizador --listar-versoes
fi
