#!/bin/sh
# Makes the Windows program: dist/atualizador.exe (one static, stripped executable with the
# GUI subsystem, importing system DLLs only), its console twin dist/atualizador.com (the same
# program with the console subsystem, for a technician at cmd) and dist/atualizador-win64.zip
# (both, a settings template with every key and no value, and a short text for technicians).
# With ATUALIZADOR_SIGN_PFX and ATUALIZADOR_SIGN_PASSWORD (and optionally
# ATUALIZADOR_SIGN_TIMESTAMP) set, both programs are signed first (tools/windows-sign.sh).
# The build folder also holds the window-less units and the helpers of the Windows tests.
# Builds the Windows libraries first when their cache is missing (tools/windows-deps.sh, and
# the patch libraries apart in tools/windows-patches.sh).
# Usage: sh tools/windows-build.sh [BUILD_DIR]     (default: build-windows-program)
set -eu
cd "$(dirname "$0")/.." || exit 1
REPO=$(pwd)
BUILD=${1:-$REPO/build-windows-program}
case $BUILD in /*) ;; *) BUILD=$REPO/$BUILD ;; esac
DIST=$REPO/dist
TRIPLE=x86_64-w64-mingw32

say() { echo "windows-build: $*" >&2; }
fail() {
  say "error: $*"
  exit 1
}

PREFIX=$(sh tools/windows-deps.sh | tail -1) || fail "the Windows libraries could not be built"
PATCHES_PREFIX=$(sh tools/windows-patches.sh | tail -1) || fail "the patch libraries for Windows could not be built"
mkdir -p "$BUILD"
LOG=$BUILD/build.log
say "building the program and its Windows tests in $BUILD"
if ! {
  cmake -G Ninja -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$PREFIX;$PATCHES_PREFIX" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$BUILD" -j2
} >"$LOG" 2>&1; then
  grep -E 'error|Error' "$LOG" | head -20 >&2
  tail -20 "$LOG" >&2
  fail "the build failed; its log is $LOG"
fi

# Only DLLs that every Windows has: the program folder holds the ERP's own DLLs, and one of
# ours there could collide with them.
SYSTEM_DLLS="advapi32 bcrypt comctl32 comdlg32 crypt32 d3d11 d3d9 dwmapi dxgi gdi32 imm32
kernel32 msvcrt ntdll ole32 oleaut32 secur32 setupapi shcore shell32 shlwapi user32 userenv
uxtheme version rstrtmgr winhttp wininet winmm winspool ws2_32 wtsapi32 authz netapi32 iphlpapi
normaliz dnsapi opengl32 dwrite d2d1 d3d12 usp10 mpr rpcrt4 gdiplus msimg32 dbghelp ncrypt
ucrtbase"
check_program() {
  exe=$1
  subsystem=$2
  headers=$($TRIPLE-objdump -p "$exe") || fail "cannot read $exe"
  echo "$headers" | grep -q "Subsystem.*Windows $subsystem" || fail "$exe is not a Windows $subsystem program"
  for dll in $(echo "$headers" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    name=${dll%.dll}
    # API sets: names that every Windows since 8 maps onto its own DLLs.
    case $name in api-ms-win-*) continue ;; esac
    echo " $SYSTEM_DLLS " | tr '\n' ' ' | grep -q " $name " ||
      fail "$exe imports $dll, which is no system DLL"
  done
}

mkdir -p "$DIST"
$TRIPLE-strip -o "$DIST/atualizador.exe" "$BUILD/app/atualizador.exe"
$TRIPLE-strip -o "$DIST/atualizador.com" "$BUILD/app/atualizador.com"
check_program "$DIST/atualizador.exe" GUI
check_program "$DIST/atualizador.com" CUI
sh tools/windows-sign.sh "$DIST/atualizador.exe" "$DIST/atualizador.com" ||
  fail "the programs could not be signed"

# The package for a technician. The settings keys come from the README's settings table,
# which documents every key the program reads.
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
python3 - "$REPO/README.md" "$STAGE/atualizador.ini" <<'PY'
import re, sys
sections = {}
for line in open(sys.argv[1], encoding="utf-8"):
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) >= 3 and re.fullmatch(r"[a-z]+", cells[0]):
        for key in re.findall(r"`([a-z_]+)`", cells[1]):
            sections.setdefault(cells[0], []).append(key)
if not sections:
    sys.exit("no settings table in README.md")
text = ""
for section, keys in sections.items():
    text += "[%s]\r\n" % section + "".join("%s=\r\n" % k for k in keys)
open(sys.argv[2], "w", encoding="ascii", newline="").write(text)
PY
sed 's/$/\r/' "$REPO/resources/leia-me-windows.txt" >"$STAGE/LEIA-ME.txt"
cp "$DIST/atualizador.exe" "$DIST/atualizador.com" "$STAGE/"
rm -f "$DIST/atualizador-win64.zip"
(cd "$STAGE" && python3 -m zipfile -c "$DIST/atualizador-win64.zip" atualizador.exe atualizador.com \
  atualizador.ini LEIA-ME.txt)
say "made $DIST/atualizador.exe ($(du -k "$DIST/atualizador.exe" | cut -f1) KB), atualizador.com and $DIST/atualizador-win64.zip"
