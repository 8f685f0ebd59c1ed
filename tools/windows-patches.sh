#!/bin/sh
# Builds the static libraries of binary patches (delta updates), zstd and libdivsufsort, for
# the Windows program from Debian's source packages with the mingw-w64 -posix compiler, into
# a cache folder of their own beside the other Windows libraries (tools/windows-deps.sh,
# which this does not touch). Later runs reuse it: the folder's name comes from the source
# versions, the compiler's and this script's content.
#
# Usage: sh tools/windows-patches.sh   builds when needed; prints the prefix last
# WINDOWS_DEPS_CACHE moves the cache (default /var/cache/atualizador-windows).
set -eu
SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
CACHE_ROOT=${WINDOWS_DEPS_CACHE:-/var/cache/atualizador-windows}
TRIPLE=x86_64-w64-mingw32
JOBS=${WINDOWS_DEPS_JOBS:-2}

say() { echo "windows-patches: $*" >&2; }
die() {
  say "error: $*"
  exit 1
}

# apt-get source needs deb-src entries; tools/windows-deps.sh adds them, and so does this.
if [ -z "$(apt-cache showsrc libdivsufsort 2>/dev/null)" ]; then
  [ "$(id -u)" = 0 ] || die "run as root (it adds a deb-src entry)"
  say "adding a deb-src entry for bookworm and updating the package index"
  cat >/etc/apt/sources.list.d/atualizador-deb-src.sources <<'SOURCES'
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
SOURCES
  apt-get update -qq >/dev/null || die "apt-get update failed"
fi

# The same versions as the Linux build's, so both builds make the same patches.
ZSTD_VERSION=$(dpkg-query -W -f='${source:Version}' libzstd-dev 2>/dev/null) ||
  die "libzstd-dev is not installed: run tools/install-deps.sh"
DIVSUFSORT_VERSION=$(dpkg-query -W -f='${source:Version}' libdivsufsort-dev 2>/dev/null) ||
  die "libdivsufsort-dev is not installed: run tools/install-deps.sh"
MINGW_VERSION=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix 2>/dev/null) ||
  die "gcc-mingw-w64-x86-64-posix is not installed: run tools/install-deps.sh"
KEY=$( {
  echo "zstd=$ZSTD_VERSION divsufsort=$DIVSUFSORT_VERSION mingw=$MINGW_VERSION"
  cat "$SCRIPT"
} | sha256sum | cut -c1-16)
PREFIX=$CACHE_ROOT/patches-$KEY

mkdir -p "$CACHE_ROOT"
exec 9>"$CACHE_ROOT/.lock-patches"
flock 9
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

SCRATCH=$(mktemp -d "${TMPDIR:-/var/tmp}/atualizador-windows-patches.XXXXXX")
LOG=$SCRATCH/build.log
say "building zstd $ZSTD_VERSION and libdivsufsort $DIVSUFSORT_VERSION into $PREFIX (log $LOG)"

# fetch SOURCE VERSION: unpacks the source package into the scratch folder and prints its
# folder. The index's version, or, when the mirror's security pool lags behind its index,
# the newest older one it holds.
fetch() {
  for version in "$2" $(apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' |
    sort -rVu); do
    dpkg --compare-versions "$version" le "$2" || continue
    if (cd "$SCRATCH" && apt-get source -qq "$1=$version") >&2; then
      echo "fetched $1 $version" >&2
      find "$SCRATCH" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1
      return 0
    fi
    rm -rf "$SCRATCH/$1"_* "$SCRATCH/$1"-*
  done
  return 1
}

# Outside an "if", so that the subshell's -e stops at the first failure.
set +e
(
  set -e
  rm -rf "$PREFIX"
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  # zstd: the library alone, single-threaded (the updater applies one patch at a time).
  src=$(fetch libzstd "$ZSTD_VERSION")
  [ -n "$src" ]
  make -C "$src/lib" -j"$JOBS" libzstd.a CC="$TRIPLE-gcc-posix" AR="$TRIPLE-ar" \
    CFLAGS="-O2" ZSTD_LEGACY_SUPPORT=0
  cp "$src/lib/libzstd.a" "$PREFIX/lib/"
  cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$PREFIX/include/"
  # libdivsufsort: the 32-bit index library, static, without OpenMP.
  src=$(fetch libdivsufsort "$DIVSUFSORT_VERSION")
  [ -n "$src" ]
  cmake -S "$src" -B "$SCRATCH/divsufsort-build" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER="$TRIPLE-gcc-posix" -DCMAKE_RC_COMPILER="$TRIPLE-windres" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_DIVSUFSORT64=OFF \
    -DUSE_OPENMP=OFF -DBUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$PREFIX"
  cmake --build "$SCRATCH/divsufsort-build" -j"$JOBS"
  cmake --install "$SCRATCH/divsufsort-build"
  [ -f "$PREFIX/lib/libdivsufsort.a" ] && [ -f "$PREFIX/include/divsufsort.h" ]
  echo "zstd=$ZSTD_VERSION divsufsort=$DIVSUFSORT_VERSION" >"$PREFIX/.complete"
) >"$LOG" 2>&1
status=$?
set -e
if [ "$status" != 0 ]; then
  tail -30 "$LOG" >&2
  die "the build failed; its log is $LOG"
fi
rm -rf "$SCRATCH"
say "built $PREFIX"
echo "$PREFIX"
