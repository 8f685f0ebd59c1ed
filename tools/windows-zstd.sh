#!/bin/sh
# Builds zstd's static library (binary patches of delta updates) for the Windows program from
# Debian's source package with the mingw-w64 -posix compiler, into a cache folder of its own
# beside the other Windows libraries (tools/windows-deps.sh, which this does not touch). Later
# runs reuse it: the folder's name comes from the source version, the compiler's and this
# script's content.
#
# Usage: sh tools/windows-zstd.sh   builds when needed; prints the prefix last
# WINDOWS_DEPS_CACHE moves the cache (default /var/cache/atualizador-windows).
set -eu
SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
CACHE_ROOT=${WINDOWS_DEPS_CACHE:-/var/cache/atualizador-windows}
TRIPLE=x86_64-w64-mingw32
JOBS=${WINDOWS_DEPS_JOBS:-2}

say() { echo "windows-zstd: $*" >&2; }
die() {
  say "error: $*"
  exit 1
}

# apt-get source needs deb-src entries; tools/windows-deps.sh adds them, and so does this.
if [ -z "$(apt-cache showsrc zstd 2>/dev/null)" ]; then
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

# The same version as the Linux build's libzstd-dev, so both builds make the same patches.
ZSTD_VERSION=$(dpkg-query -W -f='${source:Version}' libzstd-dev 2>/dev/null) ||
  die "libzstd-dev is not installed: run tools/install-deps.sh"
MINGW_VERSION=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix 2>/dev/null) ||
  die "gcc-mingw-w64-x86-64-posix is not installed: run tools/install-deps.sh"
KEY=$( { echo "zstd=$ZSTD_VERSION mingw=$MINGW_VERSION"; cat "$SCRIPT"; } | sha256sum | cut -c1-16)
PREFIX=$CACHE_ROOT/zstd-$KEY

mkdir -p "$CACHE_ROOT"
exec 9>"$CACHE_ROOT/.lock-zstd"
flock 9
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

SCRATCH=$(mktemp -d "${TMPDIR:-/var/tmp}/atualizador-windows-zstd.XXXXXX")
LOG=$SCRATCH/build.log
say "building zstd $ZSTD_VERSION into $PREFIX (log $LOG)"
# Outside an "if", so that the subshell's -e stops at the first failure.
set +e
(
  set -e
  cd "$SCRATCH"
  # The index's version, or, when the mirror's security pool lags behind its index, the
  # newest older one it holds.
  fetched=""
  for version in "$ZSTD_VERSION" $(apt-cache showsrc --only-source libzstd |
    sed -n 's/^Version: //p' | sort -rVu); do
    dpkg --compare-versions "$version" le "$ZSTD_VERSION" || continue
    if apt-get source -qq "libzstd=$version"; then
      fetched=$version
      break
    fi
    rm -rf libzstd_* libzstd-*
  done
  [ -n "$fetched" ]
  echo "fetched libzstd $fetched"
  src=$(find "$SCRATCH" -mindepth 1 -maxdepth 1 -type d -name 'libzstd-*' | head -1)
  [ -n "$src" ]
  # The library alone, single-threaded (the updater applies one patch at a time).
  make -C "$src/lib" -j"$JOBS" libzstd.a CC="$TRIPLE-gcc-posix" AR="$TRIPLE-ar" \
    CFLAGS="-O2" ZSTD_LEGACY_SUPPORT=0
  rm -rf "$PREFIX"
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  cp "$src/lib/libzstd.a" "$PREFIX/lib/"
  cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$PREFIX/include/"
  echo "zstd=$ZSTD_VERSION" >"$PREFIX/.complete"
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
