# Sourced by the scripts that run Windows programs under Wine, with WINE_ROOT set to an
# absolute folder: `WINE_ROOT=/tmp/x; . tools/wine-env.sh`.
# Gives Wine a home and a prefix of its own under WINE_ROOT (it never writes into the real home),
# the Brazilian locale a customer's machine has (OEM code page 850), and two functions:
#   wine_start  starts this prefix's wineserver and boots the prefix (slow the first time)
#   wine_stop   stops this prefix's wineserver and everything Wine left running
# Wine's helpers keep pipes open after a program ends: their output goes to /dev/null, and
# the programs' own output should go to files.
case ${WINE_ROOT:-} in
  /*) ;;
  *) echo "wine-env: WINE_ROOT must be an absolute folder" >&2; exit 1 ;;
esac
export HOME="$WINE_ROOT/home" WINEPREFIX="$WINE_ROOT/prefix"
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d" WINEDEBUG=-all
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
mkdir -p "$HOME"

# glibc's pt_BR locale, built beside the prefix when the system has not generated it: Wine
# takes the system locale (and so the code pages) and the file name encoding from LC_CTYPE.
# Messages stay in the host's language for the host tools the tests also run.
if ! locale -a 2>/dev/null | grep -qi '^pt_BR\.utf-\?8$'; then
  if [ ! -d "$WINE_ROOT/locale/pt_BR.UTF-8" ]; then
    mkdir -p "$WINE_ROOT/locale"
    localedef -i pt_BR -f UTF-8 "$WINE_ROOT/locale/pt_BR.UTF-8" >/dev/null 2>&1 ||
      echo "wine-env: cannot build the pt_BR.UTF-8 locale (package locales)" >&2
  fi
  export LOCPATH="$WINE_ROOT/locale"
fi
unset LC_ALL
export LC_CTYPE=pt_BR.UTF-8

wine_start() {
  wineserver -p >/dev/null 2>&1 </dev/null
  timeout 300 wineboot >/dev/null 2>&1 </dev/null
}

wine_stop() { wineserver -k >/dev/null 2>&1 </dev/null || true; }
