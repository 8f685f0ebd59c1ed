#!/bin/sh
# The POSIX .lnk writer and the shell's own (COM under Wine) agree on what lnkinfo reads.
# Arguments: the repository and the folder where test_win32_shelllink left com.lnk.
set -e
repo=$1
folder=$2
. "$(dirname "$0")/lnk_fields.sh"
writer=$repo/platform/posix/ShellLink.cpp
if [ ! -f "$writer" ]; then
  echo "no POSIX shortcut writer yet ($writer)"
  exit 77
fi
tool=$folder/write_posix_shortcut
main=$(dirname "$0")/host/WritePosixShortcut.cpp
# The writer may lean on the other POSIX files; they are plain C++ without libraries.
if ! c++ -std=c++20 -I"$repo" -o "$tool" "$main" "$writer" 2>"$tool.log" &&
   ! c++ -std=c++20 -I"$repo" -o "$tool" "$main" "$repo/platform/Clock.cpp" \
       "$repo/platform/PeVersion.cpp" "$repo/platform/RunningProgram.cpp" "$repo"/platform/posix/*.cpp 2>"$tool.log"; then
  cat "$tool.log"
  exit 1
fi
"$tool" "$folder/posix.lnk"
com=$(lnk_fields "$folder/com.lnk")
posix=$(lnk_fields "$folder/posix.lnk")
if [ "$com" != "$posix" ] || [ "$(printf "%s\n" "$com" | wc -l)" -ne 4 ]; then
  printf 'COM shortcut:\n%s\nPOSIX shortcut:\n%s\n' "$com" "$posix"
  exit 1
fi
printf "%s\n" "$posix"
