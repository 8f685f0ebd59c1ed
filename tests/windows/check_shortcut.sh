#!/bin/sh
# The shortcut saved through COM under Wine (test_ShellLink.cpp, kErpShortcut), as an
# independent reader of the file format sees it.
set -e
. "$(dirname "$0")/lnk_fields.sh"
expected=$(sort <<'FIELDS'
Description: ORVANTA ERP
Local path: C:\VEK\EXE\OrvantaERP.exe
Command line arguments: --config "C:\VEK\Exe\Configuração.ini"
Working directory: C:\VEK\EXE\
FIELDS
)
actual=$(lnk_fields "$1")
if [ "$actual" != "$expected" ]; then
  printf 'lnkinfo read:\n%s\nexpected:\n%s\n' "$actual" "$expected"
  exit 1
fi
printf "%s\n" "$actual"
