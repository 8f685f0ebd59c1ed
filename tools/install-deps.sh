#!/bin/sh
# Installs every Debian package the build, the tests and the demo need.
# Quiet and quick when everything is already there.
set -e
PACKAGES="cmake g++ pkg-config clang-format qt6-base-dev libcurl4-openssl-dev libssl-dev
libpugixml-dev libzip-dev zlib1g-dev googletest p7zip-full unzip nginx-light openssl
radosgw ceph-mon ceph-osd ceph-common python3 python3-botocore liblnk-utils xvfb xauth
g++-mingw-w64-x86-64-posix wine64 wine curl procps libz-mingw-w64-dev dpkg-dev ninja-build
libgnutls30 qt6-base-dev-tools fonts-dejavu-core perl make xz-utils osslsigncode
nlohmann-json3-dev libzstd-dev libdivsufsort-dev qt6-translations-l10n"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
