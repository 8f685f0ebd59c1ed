#!/bin/sh
# A one-node Ceph (monitor + memstore OSD) and a RADOS Gateway on 127.0.0.1, for tests and
# the demo.
#   tools/radosgw.sh start STATE_DIR PORT   -> S3 on http://127.0.0.1:PORT, ready when it returns
#   tools/radosgw.sh stop  STATE_DIR
# The monitor listens on PORT+1; the OSD picks ports in PORT+2..PORT+9.
# Bucket hosts are BUCKET.s3-sa-east-1.localhost:PORT (service domain ".localhost:PORT");
# RGW_DNS_NAME= names another domain for them.
# The keys below are test values of this local store only.
set -eu

ACCESS_KEY=RGWTESTACCESSKEY0001
SECRET_KEY=rgwTestSecretKey0000000000000000000000/+
DNS_NAME=${RGW_DNS_NAME:-s3-sa-east-1.localhost}

usage() {
  echo "usage: $0 start STATE_DIR PORT | stop STATE_DIR" >&2
  exit 2
}

# Stops each daemon by the pid its pid file holds, then waits for it to be gone.
stop_daemons() {
  dir=$1
  for name in radosgw osd mon; do
    pidfile="$dir/run/$name.pid"
    [ -f "$pidfile" ] || continue
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      i=0
      while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
        sleep 0.1
        i=$((i + 1))
      done
      kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
}

# retry TRIES PAUSE COMMAND...: runs COMMAND until it succeeds, at most TRIES times.
retry() {
  tries=$1 pause=$2
  shift 2
  n=0
  until "$@"; do
    n=$((n + 1))
    [ $n -ge "$tries" ] && return 1
    sleep "$pause"
  done
}

write_config() {
  dir=$1
  port=$2
  fsid=$3
  cat >"$dir/ceph.conf" <<EOF
[global]
fsid = $fsid
mon host = v1:127.0.0.1:$((port + 1))
mon initial members = a
public network = 127.0.0.1/32
ms bind msgr2 = false
ms bind ipv6 = false
ms bind port min = $((port + 2))
ms bind port max = $((port + 9))
auth cluster required = none
auth service required = none
auth client required = none
osd objectstore = memstore
memstore device bytes = 1073741824
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool size one = true
mon allow pool delete = true
mon max pg per osd = 1000
mon warn on pool no redundancy = false
osd journal size = 0
run dir = $dir/run
log file = $dir/log/\$name.log
admin socket = $dir/run/\$name.asok
keyring = $dir/keyring
[mon.a]
mon data = $dir/mon
mon addr = v1:127.0.0.1:$((port + 1))
pid file = $dir/run/mon.pid
[osd.0]
osd data = $dir/osd
pid file = $dir/run/osd.pid
[client.rgw]
rgw frontends = beast endpoint=127.0.0.1:$port
rgw dns name = $DNS_NAME
rgw data = $dir/rgw
pid file = $dir/run/radosgw.pid
EOF
}

make_osd() {
  rm -rf "$1/osd"
  mkdir -p "$1/osd"
  ceph-osd -c "$1/ceph.conf" -i 0 --mkfs --osd-uuid "$2" >>"$1/log/osd.mkfs.log" 2>&1 &&
    [ "$(cat "$1/osd/ceph_fsid" 2>/dev/null)" = "$3" ]
}

# Starts the OSD and waits until the monitor counts it up; false when the daemon ends first.
start_osd() {
  ceph-osd -c "$1/ceph.conf" -i 0 2>>"$1/log/osd.start.log" || return 1
  n=0
  while [ $n -lt 120 ]; do
    timeout 20 ceph -c "$1/ceph.conf" osd stat 2>/dev/null | grep -q ' 1 up' && return 0
    pid=$(cat "$1/run/osd.pid" 2>/dev/null || true)
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.5
    n=$((n + 1))
  done
  return 1
}

start() {
  dir=$1
  port=$2
  [ -d "$dir" ] && stop_daemons "$dir"
  rm -rf "$dir"
  mkdir -p "$dir/run" "$dir/log" "$dir/mon" "$dir/osd" "$dir/rgw"
  dir=$(cd "$dir" && pwd)
  conf="$dir/ceph.conf"
  fsid=$(cat /proc/sys/kernel/random/uuid)
  write_config "$dir" "$port" "$fsid"

  ceph-authtool --create-keyring "$dir/keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  monmaptool --create --fsid "$fsid" --addv a "[v1:127.0.0.1:$((port + 1))]" "$dir/monmap" >/dev/null
  ceph-mon -c "$conf" -i a --mkfs --monmap "$dir/monmap" --keyring "$dir/keyring" >/dev/null
  ceph-mon -c "$conf" -i a

  osd_uuid=$(cat /proc/sys/kernel/random/uuid)
  # A loaded machine may take a while before the monitor answers commands; until then
  # the client is refused with EPERM. Creating the same OSD again is harmless.
  if ! retry 30 1 sh -c "timeout 30 ceph -c '$conf' osd new $osd_uuid >/dev/null 2>>'$dir/log/ceph-cli.log'"; then
    cat "$dir/log/ceph-cli.log" >&2
    stop_daemons "$dir"
    exit 1
  fi
  # On a loaded machine the OSD's mkfs now and then leaves its cluster id empty, and the
  # monitor then refuses the OSD ("wrong fsid"): make it again until the id is there.
  if ! retry 5 1 make_osd "$dir" "$osd_uuid" "$fsid"; then
    echo "the OSD could not be made; see $dir/log/osd.mkfs.log" >&2
    stop_daemons "$dir"
    exit 1
  fi
  # Now and then the OSD's first command reaches the monitor before the OSD knows the
  # cluster's id; the monitor refuses it ("wrong fsid") and the OSD ends: start it again.
  if ! retry 5 1 start_osd "$dir"; then
    echo "the OSD did not come up; see $dir/log/osd.0.log" >&2
    stop_daemons "$dir"
    exit 1
  fi

  radosgw -c "$conf" -n client.rgw
  # The first user creation waits for the gateway's pools; the gateway then answers.
  timeout 120 radosgw-admin -c "$conf" user create --uid=test --display-name="Test user" \
    --access-key="$ACCESS_KEY" --secret-key="$SECRET_KEY" >/dev/null
  if ! retry 600 0.1 curl -s -o /dev/null "http://127.0.0.1:$port/"; then
    echo "radosgw did not answer on port $port" >&2
    stop_daemons "$dir"
    exit 1
  fi
}

[ $# -ge 2 ] || usage
case "$1" in
  start)
    [ $# -eq 3 ] || usage
    # One more try when the first fails (a port still held by a daemon that is going away).
    if ! sh "$0" start-once "$2" "$3"; then
      echo "radosgw did not start; trying once more" >&2
      sleep 3
      sh "$0" start-once "$2" "$3"
    fi
    ;;
  start-once)
    [ $# -eq 3 ] || usage
    start "$2" "$3"
    ;;
  stop)
    stop_daemons "$2"
    ;;
  *) usage ;;
esac
