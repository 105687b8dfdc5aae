#!/usr/bin/env bash
# Installs the release package as an administrator would, in the Wine prefix: unpacks the zip under
# C:\, checks the files against SHA256SUMS, runs install.cmd and uninstall.cmd twice each from the
# 64-bit and from the 32-bit command prompt, creating every shipped class by its ProgID from a 64-bit
# and from a 32-bit script (each served from the package's own x64\ or x86\ file) in between, and
# sees install.cmd report a damaged library and register the others.
#   install_test.sh WINE64 WINE32 ZIP RELEASE_TXT [RETRIED]   (WINEPREFIX set; leaves the shipped classes
#   registered to the removed package: register the build's libraries again afterwards)
set -u

wine64=$1 wine32=$2 zip=$3 manifest=$4 retried=${5:-/dev/null}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -n "${WINEPREFIX:-}" ] || { echo "FAIL: WINEPREFIX is not set (run through ./dev test)"; exit 1; }
place="$WINEPREFIX/drive_c/package-test"
rm -rf "$place" && mkdir -p "$place" && (cd "$place" && unzip -q "$zip") || { echo "FAIL: cannot unpack $zip"; exit 1; }
name=$(basename "$zip" .zip)
folder="$place/$name"
windows_folder="C:\\package-test\\$name"
(cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "the unpacked files do not match SHA256SUMS"
grep -qF '  check.asp' "$folder/SHA256SUMS" || fail "the package holds no check.asp beside install.cmd"

mapfile -t progids < <(awk '$1 == "library" {print $4}' "$manifest")
mapfile -t libraries < <(awk '$1 == "library" {print $2}' "$manifest")
[ ${#progids[@]} -gt 0 ] || { echo "FAIL: no shipped library in $manifest"; exit 1; }

# WINE CLASS_PROGID: "created" or "not created N" from that bitness's cscript; what it wrote to
# standard error is kept in $place/stderr.
# The script always prints one of the two: nothing at all means that Wine did not start cscript (it
# fails now and then to start one of the test's few hundred processes on a busy machine), and only
# then is it run once more, named in RETRIED (a file), so that the run's summary lists it.
create() {
  printf 'On Error Resume Next\r\nSet o = CreateObject("%s")\r\nIf Err.Number = 0 Then WScript.Echo "created" Else WScript.Echo "not created " & Err.Number\r\n' \
    "$2" >"$place/create.vbs"
  local made
  made=$("$1" cscript //nologo 'C:\package-test\create.vbs' </dev/null 2>"$place/stderr" | tr -d '\r')
  if [ -z "$made" ]; then
    echo "creating $2 from ${1##*/} printed nothing (Wine did not start cscript): run once more" >>"$retried"
    made=$("$1" cscript //nologo 'C:\package-test\create.vbs' </dev/null 2>"$place/stderr" | tr -d '\r')
  fi
  echo "$made"
}
# The end of what the last Wine program wrote to standard error, for a FAIL line: a program that
# Wine failed to start says so only there.
errors() { echo "[standard error: $(tr -d '\r' <"$place/stderr" | tail -3 | tr '\n' ' ')]"; }
# WINE PROGID: the file that serves the class in that bitness's view of the registry.
server_of() {
  local clsid
  clsid=$("$1" reg query "HKCR\\$2\\CLSID" /ve </dev/null 2>/dev/null | sed -n 's/.*REG_SZ *\({.*}\).*/\1/p' | tr -d '\r')
  [ -n "$clsid" ] && "$1" reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve </dev/null 2>/dev/null |
    sed -n 's/.*REG_SZ *//p' | tr -d '\r'
}
# WINE SCRIPT BITS: runs the package's script from that bitness's command prompt; its output in
# $output. The prompt first says which it is (a 32-bit one on a 64-bit Windows also names the
# machine's, in PROCESSOR_ARCHITEW6432): a FAIL line when it is not the BITS-bit one.
run_cmd() {
  local expected status
  expected=$([ "$3" = 64 ] && echo "AMD64" || echo "x86 AMD64")
  printf '@echo prompt %%PROCESSOR_ARCHITECTURE%% %%PROCESSOR_ARCHITEW6432%%\r\n@call "%%~1"\r\n@exit /b %%errorlevel%%\r\n' \
    >"$place/prompt.cmd"
  output=$("$1" cmd /c 'C:\package-test\prompt.cmd' "$windows_folder\\$2" </dev/null 2>"$place/stderr" | tr -d '\r'
           exit "${PIPESTATUS[0]}") || status=$?
  local prompt
  prompt=$(head -1 <<<"$output" | sed 's/ *$//')
  output=$(tail -n +2 <<<"$output")
  [ "$prompt" = "prompt $expected" ] || fail "$2 ran from the wrong prompt in the $3-bit round: '$prompt'"
  return "${status:-0}"
}
count_of() { grep -cF -- "$1" <<<"$output"; }
# WHEN: every shipped class is created from both bitnesses, each served by its own package file.
expect_installed() {
  local i side folder_name wine made served
  for i in "${!progids[@]}"; do
    for side in "x64 $wine64" "x86 $wine32"; do
      read -r folder_name wine <<<"$side"
      made=$(create "$wine" "${progids[i]}")
      [ "$made" = created ] || fail "${progids[i]} is not created from $folder_name $1: '$made' $(errors)"
      served=$(server_of "$wine" "${progids[i]}")
      [ "$served" = "$windows_folder\\$folder_name\\${libraries[i]}.dll" ] ||
        fail "${progids[i]} ($folder_name) is served by '$served' $1"
    done
  done
}
expect_uninstalled() {
  local progid wine
  for progid in "${progids[@]}"; do
    for wine in "$wine64" "$wine32"; do
      [ "$(create "$wine" "$progid")" != created ] || fail "$progid is still created $1 ($wine)"
    done
  done
}

# Each script twice from each bitness's prompt: a second run changes nothing and succeeds, and a
# second uninstall notes every library as not registered.
entries=$((2 * ${#libraries[@]}))
for prompt in "64 $wine64" "32 $wine32"; do
  read -r bits wine <<<"$prompt"
  for run in first second; do
    run_cmd "$wine" install.cmd "$bits" || fail "install.cmd, $run run from the $bits-bit prompt, failed: $output $(errors)"
    [ "$(count_of "registered C:\\")" = "$entries" ] ||
      fail "install.cmd, $run run ($bits-bit), does not name each library: $output"
  done
  expect_installed "after install.cmd ran twice from the $bits-bit prompt"
  run_cmd "$wine" uninstall.cmd "$bits" || fail "uninstall.cmd from the $bits-bit prompt failed: $output $(errors)"
  [ "$(count_of "note: ")" = 0 ] || fail "uninstall.cmd ($bits-bit) notes a registered library as not registered: $output"
  expect_uninstalled "after uninstall.cmd from the $bits-bit prompt"
  run_cmd "$wine" uninstall.cmd "$bits" || fail "uninstall.cmd, second run from the $bits-bit prompt, failed: $output $(errors)"
  [ "$(count_of "note: ")" = "$entries" ] && [ "$(count_of "FAILED")" = 0 ] ||
    fail "uninstall.cmd, second run ($bits-bit), does not note each library as not registered: $output"
done

# A damaged 64-bit library: install.cmd names it once, with its full path, registers every other
# library and fails at the end.
damaged="$windows_folder\\x64\\${libraries[0]}.dll"
head -c 4096 "$folder/x64/${libraries[0]}.dll" >"$place/damaged" && mv "$place/damaged" "$folder/x64/${libraries[0]}.dll"
run_cmd "$wine64" install.cmd 64 && fail "install.cmd succeeded with a damaged library"
[ "$(count_of "$damaged")" = 1 ] && [ "$(count_of "FAILED: 1 of $entries ")" = 1 ] &&
  grep -F "$damaged" <<<"$output" | grep -qF SHA256SUMS ||
  fail "install.cmd does not report the damaged library once, with its path: $output"
for i in "${!progids[@]}"; do
  for side in "x64 $wine64" "x86 $wine32"; do
    read -r folder_name wine <<<"$side"
    [ "$i/$folder_name" = 0/x64 ] && continue
    [ "$(create "$wine" "${progids[i]}")" = created ] ||
      fail "install.cmd did not go on past the damaged library: ${progids[i]} ($folder_name) is not created"
  done
done

rm -rf "$place"
if [ "$failures" = 0 ]; then
  echo "PASS: $name installs and uninstalls twice from both bitnesses, serves ${progids[*]} in both, reports a damaged library"
else
  exit 1
fi
