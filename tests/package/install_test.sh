#!/usr/bin/env bash
# Installs the release package as an administrator would, in the Wine prefix: unpacks the zip under
# C:\, checks the files against SHA256SUMS, runs install.cmd, creates every shipped class by its
# ProgID from a 64-bit and from a 32-bit script (each served from the package's own x64\ or x86\
# file), runs uninstall.cmd, and sees install.cmd stop at a damaged library with a message.
#   install_test.sh WINE64 WINE32 ZIP RELEASE_TXT   (WINEPREFIX set; leaves the shipped classes
#   unregistered: register the build's libraries again afterwards)
set -u

wine64=$1 wine32=$2 zip=$3 manifest=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -n "${WINEPREFIX:-}" ] || { echo "FAIL: WINEPREFIX is not set (run through ./dev test)"; exit 1; }
place="$WINEPREFIX/drive_c/package-test"
rm -rf "$place" && mkdir -p "$place" && (cd "$place" && unzip -q "$zip") || { echo "FAIL: cannot unpack $zip"; exit 1; }
name=$(basename "$zip" .zip)
folder="$place/$name"
windows_folder="C:\\package-test\\$name"
(cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "the unpacked files do not match SHA256SUMS"

mapfile -t progids < <(awk '$1 == "library" {print $4}' "$manifest")
mapfile -t libraries < <(awk '$1 == "library" {print $2}' "$manifest")
[ ${#progids[@]} -gt 0 ] || { echo "FAIL: no shipped library in $manifest"; exit 1; }

# WINE CLASS_PROGID: "created" or "not created N" from that bitness's cscript.
create() {
  printf 'On Error Resume Next\r\nSet o = CreateObject("%s")\r\nIf Err.Number = 0 Then WScript.Echo "created" Else WScript.Echo "not created " & Err.Number\r\n' \
    "$2" >"$place/create.vbs"
  "$1" cscript //nologo 'C:\package-test\create.vbs' </dev/null 2>/dev/null | tr -d '\r'
}
# WINE PROGID: the file that serves the class in that bitness's view of the registry.
server_of() {
  local clsid
  clsid=$("$1" reg query "HKCR\\$2\\CLSID" /ve </dev/null 2>/dev/null | sed -n 's/.*REG_SZ *\({.*}\).*/\1/p' | tr -d '\r')
  [ -n "$clsid" ] && "$1" reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve </dev/null 2>/dev/null |
    sed -n 's/.*REG_SZ *//p' | tr -d '\r'
}
run_cmd() { "$wine64" cmd /c "$windows_folder\\$1" </dev/null 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

output=$(run_cmd install.cmd) || fail "install.cmd failed: $output"
for i in "${!progids[@]}"; do
  for side in "x64 $wine64" "x86 $wine32"; do
    read -r folder_name wine <<<"$side"
    [ "$(create "$wine" "${progids[i]}")" = created ] || fail "${progids[i]} is not created from $folder_name after install.cmd"
    served=$(server_of "$wine" "${progids[i]}")
    [ "$served" = "$windows_folder\\$folder_name\\${libraries[i]}.dll" ] ||
      fail "${progids[i]} ($folder_name) is served by '$served'"
  done
done

output=$(run_cmd uninstall.cmd) || fail "uninstall.cmd failed: $output"
for progid in "${progids[@]}"; do
  for wine in "$wine64" "$wine32"; do
    [ "$(create "$wine" "$progid")" != created ] || fail "$progid is still created after uninstall.cmd ($wine)"
  done
done

# A damaged 64-bit library: install.cmd names it, fails, and registers nothing after it.
head -c 4096 "$folder/x64/${libraries[0]}.dll" >"$place/damaged" && mv "$place/damaged" "$folder/x64/${libraries[0]}.dll"
output=$(run_cmd install.cmd) && fail "install.cmd succeeded with a damaged library"
grep -qF "FAILED: " <<<"$output" && grep -qF "x64\\${libraries[0]}.dll" <<<"$output" ||
  fail "install.cmd does not name the damaged library: $output"
for progid in "${progids[@]}"; do
  [ "$(create "$wine32" "$progid")" != created ] || fail "install.cmd went on past the damaged library ($progid, x86)"
done

rm -rf "$place"
if [ "$failures" = 0 ]; then
  echo "PASS: $name installs, serves ${progids[*]} in both bitnesses, uninstalls, stops at a damaged library"
else
  exit 1
fi
