#!/bin/sh
# Builds the libraries the Windows program links statically (Qt base, libcurl with Schannel,
# OpenSSL's libcrypto, pugixml, libzip over zlib) from Debian's source packages with the
# mingw-w64 -posix compilers, into a cache folder outside the clone. Later runs reuse it:
# the folder's name comes from the source versions and this script's own content.
#
# Usage: sh tools/windows-deps.sh            builds when needed; prints the prefix last
#        sh tools/windows-deps.sh --prefix   prints the prefix without building
# Progress goes to standard error; a failed step is named with the end of its log.
# WINDOWS_DEPS_CACHE moves the cache (default /var/cache/atualizador-windows).
set -eu
SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
CACHE_ROOT=${WINDOWS_DEPS_CACHE:-/var/cache/atualizador-windows}
TRIPLE=x86_64-w64-mingw32
MINGW_ROOT=/usr/$TRIPLE
JOBS=${WINDOWS_DEPS_JOBS:-2}

say() { echo "windows-deps: $*" >&2; }
die() { say "error: $*"; exit 1; }

[ "$(id -u)" = 0 ] || die "run as root (it adds a deb-src entry and installs into $CACHE_ROOT)"

# apt-get source needs deb-src entries beside the deb ones.
add_source_index() {
  if grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d &&
    [ -n "$(apt-cache showsrc qt6-base 2>/dev/null)" ]; then
    return 0
  fi
  say "adding a deb-src entry for bookworm and updating the package index"
  cat >/etc/apt/sources.list.d/atualizador-deb-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq >/dev/null || die "apt-get update failed"
}

# The version apt-get source would fetch for a package ("name" or "name=version").
source_version() {
  dsc=$(apt-get source --print-uris -qq "$1" 2>/dev/null | awk '{print $2}' | grep '\.dsc$' | head -1)
  [ -n "$dsc" ] || die "no source package for $1 in the package index"
  dsc=${dsc%.dsc}
  echo "${dsc#*_}"
}

add_source_index
# Qt's cross build runs the host's moc, rcc and uic, which must be the very same version.
HOST_QT=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null) ||
  die "qt6-base-dev is not installed: run tools/install-deps.sh"
QT_VERSION=$(source_version "qt6-base=$HOST_QT")
CURL_VERSION=$(source_version curl)
OPENSSL_VERSION=$(source_version openssl)
PUGIXML_VERSION=$(source_version pugixml)
LIBZIP_VERSION=$(source_version libzip)
ZLIB_VERSION=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null) ||
  die "libz-mingw-w64-dev is not installed: run tools/install-deps.sh"
MINGW_VERSION=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null) ||
  die "g++-mingw-w64-x86-64-posix is not installed: run tools/install-deps.sh"

# The key names what the index offers; .complete in the prefix says what was fetched.
VERSIONS="qt6-base=$QT_VERSION curl=$CURL_VERSION openssl=$OPENSSL_VERSION
pugixml=$PUGIXML_VERSION libzip=$LIBZIP_VERSION zlib=$ZLIB_VERSION mingw=$MINGW_VERSION"
KEY=$( { echo "$VERSIONS"; cat "$SCRIPT"; } | sha256sum | cut -c1-16)
PREFIX=$CACHE_ROOT/$KEY

if [ "${1:-}" = --prefix ]; then
  echo "$PREFIX"
  exit 0
fi

# Two runs at once wait for each other instead of building the same thing twice.
mkdir -p "$CACHE_ROOT"
exec 9>"$CACHE_ROOT/.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

STARTED=$(date +%s)
SCRATCH=$(mktemp -d "${TMPDIR:-/var/tmp}/atualizador-windows-deps.XXXXXX")
# Configuration files of the libraries keep their install path, so they are built in place;
# the mark of completion comes last.
STAGE=$PREFIX
rm -rf "$STAGE"
mkdir -p "$STAGE"
say "building into $PREFIX (work folder $SCRATCH); Qt alone takes 15 to 60 minutes"

STEP_NUMBER=0
STEP_COUNT=7
# Runs one step with its output in a log of its own; a failure names the step and shows
# the end of the log, and the work folder stays for a look.
step() {
  name=$1
  shift
  STEP_NUMBER=$((STEP_NUMBER + 1))
  log=$SCRATCH/$(echo "$name" | tr ' /' '__').log
  say "[$STEP_NUMBER/$STEP_COUNT] $name ($(($(date +%s) - STARTED)) s so far)"
  # Outside an "if", so that the subshell's -e stops the step at its first failure.
  set +e
  (
    set -e
    "$@"
  ) >"$log" 2>&1
  status=$?
  set -e
  if [ "$status" != 0 ]; then
    tail -40 "$log" >&2
    die "step \"$name\" failed; its log is $log"
  fi
}

# Fetches and unpacks one source package: the index's version, or, when the mirror does not
# hold it yet (its security pool lags behind its index at times), the newest older one it has.
fetch_source() {
  package=$1
  shift
  for version in "$@"; do
    if apt-get source -qq "$package=$version"; then
      echo "$package=$version" >>"$SCRATCH/fetched"
      return 0
    fi
    rm -rf "${package:?}"_* "$package"-*
  done
  echo "no version of $package could be fetched" >&2
  return 1
}

older_versions() {
  apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -rVu |
    while read -r v; do dpkg --compare-versions "$v" lt "$2" && echo "$v"; done
}

fetch_sources() {
  cd "$SCRATCH/src"
  fetch_source qt6-base "$QT_VERSION"
  # shellcheck disable=SC2046
  {
    fetch_source curl "$CURL_VERSION" $(older_versions curl "$CURL_VERSION")
    fetch_source openssl "$OPENSSL_VERSION" $(older_versions openssl "$OPENSSL_VERSION")
    fetch_source pugixml "$PUGIXML_VERSION" $(older_versions pugixml "$PUGIXML_VERSION")
    fetch_source libzip "$LIBZIP_VERSION" $(older_versions libzip "$LIBZIP_VERSION")
  }
  cat "$SCRATCH/fetched"
}

source_dir() {
  d=$(find "$SCRATCH/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1)
  [ -n "$d" ] || die "no unpacked source for $1"
  echo "$d"
}

write_toolchain() {
  cat >"$SCRATCH/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $TRIPLE-gcc-posix)
set(CMAKE_CXX_COMPILER $TRIPLE-g++-posix)
set(CMAKE_RC_COMPILER $TRIPLE-windres)
set(CMAKE_FIND_ROOT_PATH $STAGE $MINGW_ROOT)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

# A CMake project configured, built and installed into the stage.
cmake_project() {
  src=$1
  build=$2
  shift 2
  cmake -G Ninja -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$SCRATCH/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$STAGE" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$build" --parallel "$JOBS"
  cmake --install "$build"
}

# zlib comes prebuilt (libz-mingw-w64-dev); its static archive is named so that nothing
# links the DLL import library beside it.
ZLIB_ARGS="-DZLIB_LIBRARY=$MINGW_ROOT/lib/libz.a -DZLIB_INCLUDE_DIR=$MINGW_ROOT/include"

build_pugixml() {
  # shellcheck disable=SC2086
  src=$(source_dir pugixml)
  cmake_project "$src" "$SCRATCH/build/pugixml" -DPUGIXML_BUILD_TESTS=OFF
}

build_libzip() {
  # shellcheck disable=SC2086
  src=$(source_dir libzip)
  cmake_project "$src" "$SCRATCH/build/libzip" $ZLIB_ARGS \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_openssl() {
  src=$(source_dir openssl)
  cd "$src"
  ./Configure mingw64 no-shared no-tests no-module no-engine --prefix="$STAGE" --libdir=lib \
    CC="$TRIPLE-gcc-posix" AR="$TRIPLE-ar" RANLIB="$TRIPLE-ranlib" RC="$TRIPLE-windres"
  make -j"$JOBS" build_libs
  make install_dev
}

build_curl() {
  # shellcheck disable=SC2086
  src=$(source_dir curl)
  cmake_project "$src" "$SCRATCH/build/curl" $ZLIB_ARGS \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DENABLE_UNICODE=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

build_qtbase() {
  features=""
  # What the program does not use. OpenGL stays: Qt 6.4's Windows plugin does not build
  # without it.
  for f in sql network dbus vulkan xml concurrent printsupport testlib icu glib zstd openssl \
    jpeg; do
    features="$features -DFEATURE_$f=OFF"
  done
  # Debian's source lacks the wintab headers; the DirectWrite font database does not link
  # without Direct2D; Debian's cross patch turns the Android deployment tool on.
  for f in tabletevent directwrite3 direct2d androiddeployqt pkg_config; do
    features="$features -DFEATURE_$f=OFF"
  done
  # Every third-party library from Qt's own copy.
  for f in zlib pcre2 harfbuzz freetype libpng libjpeg doubleconversion md4c sqlite; do
    features="$features -DFEATURE_system_$f=OFF"
  done
  # shellcheck disable=SC2086
  src=$(source_dir qt6-base)
  cmake_project "$src" "$SCRATCH/build/qtbase" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON $features
}

mkdir -p "$SCRATCH/src" "$SCRATCH/build"
step "sources of qt6-base, curl, openssl, pugixml and libzip" fetch_sources
write_toolchain
step "pugixml" build_pugixml
step "libzip over zlib" build_libzip
step "OpenSSL libcrypto" build_openssl
step "libcurl with Schannel" build_curl
step "Qt base (Core, Gui, Widgets), static" build_qtbase
STEP_NUMBER=$((STEP_NUMBER + 1))
say "[$STEP_NUMBER/$STEP_COUNT] done in $(($(date +%s) - STARTED)) s"
{
  echo "index: $VERSIONS"
  echo "built from:" $(cat "$SCRATCH/fetched")
} >"$PREFIX/.complete"
say "built from: $(tr '\n' ' ' <"$SCRATCH/fetched")"
rm -rf "$SCRATCH"
echo "$PREFIX"
