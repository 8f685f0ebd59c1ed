#!/bin/sh
# Signs Windows programs in place with the maker's Authenticode certificate (osslsigncode).
#   ATUALIZADOR_SIGN_PFX        the PFX (PKCS#12) file with the code-signing certificate and its
#                               key; kept outside the clone. Unset: nothing is signed.
#   ATUALIZADOR_SIGN_PASSWORD   its password. It reaches osslsigncode through a pipe: never a
#                               file, a command line or a log.
#   ATUALIZADOR_SIGN_TIMESTAMP  optional: an RFC 3161 timestamp server (https://...), so the
#                               signature stays valid after the certificate expires.
# A file is replaced only by its signed copy; on any failure the files stay as they were.
# Usage: sh tools/windows-sign.sh FILE...
set -eu
REPO=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "windows-sign: $*" >&2; }
fail() {
  say "error: $*"
  exit 1
}

if [ -z "${ATUALIZADOR_SIGN_PFX:-}" ]; then
  say "not signed (set ATUALIZADOR_SIGN_PFX and ATUALIZADOR_SIGN_PASSWORD to sign)"
  exit 0
fi
[ "${ATUALIZADOR_SIGN_PASSWORD+set}" = set ] || fail "ATUALIZADOR_SIGN_PASSWORD is not set"
[ -f "$ATUALIZADOR_SIGN_PFX" ] || fail "no certificate file $ATUALIZADOR_SIGN_PFX"
command -v osslsigncode >/dev/null 2>&1 || fail "osslsigncode is missing: run tools/install-deps.sh"
PFX=$(cd "$(dirname "$ATUALIZADOR_SIGN_PFX")" && pwd)/$(basename "$ATUALIZADOR_SIGN_PFX")
case $PFX in
  "$REPO"/*) fail "keep the certificate outside the clone, where no commit can take it" ;;
esac

TIMESTAMP=""
if [ -n "${ATUALIZADOR_SIGN_TIMESTAMP:-}" ]; then
  TIMESTAMP=$ATUALIZADOR_SIGN_TIMESTAMP
fi

for file in "$@"; do
  [ -f "$file" ] || fail "no file $file"
  signed=$file.assinando
  rm -f "$signed"
  # printf is the shell's own: the password is on no command line.
  if ! printf '%s' "$ATUALIZADOR_SIGN_PASSWORD" |
    osslsigncode sign -pkcs12 "$PFX" -readpass - -h sha256 -n "Atualizador do OrvantaERP" \
      ${TIMESTAMP:+-ts "$TIMESTAMP"} -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    sed 's/^/  /' "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    fail "could not sign $file (wrong password, no code-signing key, or the timestamp server failed)"
  fi
  rm -f "$signed.log"
  mv -f "$signed" "$file"
  say "signed $(basename "$file")${TIMESTAMP:+ with a timestamp from $TIMESTAMP}"
done
