#!/usr/bin/env bash
# Checks a shipped library file as it lies on disk, without loading it: its machine, exactly the
# four exports of an in-process COM server, imports from system libraries only (no mingw runtime
# DLL to ship beside it), the type library as resource TYPELIB 1 (language neutral, of the build's
# system kind and the library's version) and the version resource with its entries.
#   check_library_file.sh DLL MACHINE VERSION OBJDUMP WINDRES
#   MACHINE: pei-x86-64 or pei-i386; VERSION: the file version, a.b.c.d
set -u

dll=$1 machine=$2 version=$3 objdump=$4 windres=$5
name=$(basename "$dll" .dll)
failures=0
fail() { echo "FAIL: $name.dll ($machine): $*"; failures=$((failures + 1)); }

headers=$("$objdump" -p "$dll") || { fail "cannot be read by $objdump"; exit 1; }
resources=$("$windres" -i "$dll" -J coff -O rc 2>&1) || { fail "has no resources: $resources"; resources=; }

grep -q "file format $machine\$" <<<"$headers" || fail "is not a $machine file"

# The export table: four entries, each by its undecorated name.
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$headers" | sort | xargs)
[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer" ] ||
  fail "exports '$exports'"
addresses=$(sed -n '/^Export Address Table -- /,/^$/p' <<<"$headers" | grep -c 'Export RVA')
[ "$addresses" = 4 ] || fail "has $addresses export addresses, not 4"

# Libraries that every Windows has; anything else would have to be shipped or installed.
system_libraries=" kernel32.dll user32.dll gdi32.dll advapi32.dll ole32.dll oleaut32.dll msvcrt.dll shell32.dll shlwapi.dll version.dll rpcrt4.dll "
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u | xargs)
[ -n "$imports" ] || fail "imports nothing (the import table was not read)"
for import in $imports; do
  [[ "$system_libraries" == *" $import "* ]] || fail "imports $import, which is not a system library"
done

# windres writes each resource as a comment naming it, a LANGUAGE line and the resource itself.
language_of() { awk -v header="$1" '/^LANGUAGE /{language=$2 $3} $0==header{print language; exit}' <<<"$resources"; }

[ "$(grep -c '^1 "TYPELIB"$' <<<"$resources")" = 1 ] || fail "has no TYPELIB 1 (or more than one)"
[ "$(language_of '1 "TYPELIB"')" = "0,0" ] || fail "TYPELIB 1 is not language neutral"
# The MSFT header: magic, ..., flags whose low nibble is the system kind, version (minor << 16 | major).
read -r -a header < <(sed -n '/^1 "TYPELIB"$/,/^END$/p' <<<"$resources" | sed -n 3p | tr -d 'L,')
[ "${header[0]:-}" = 0x5446534d ] || fail "TYPELIB 1 is not a type library"
case $machine in pei-x86-64) system=3 ;; *) system=1 ;; esac
[ $(( ${header[5]:-0} & 0xf )) = $system ] || fail "TYPELIB 1 is not for system kind $system"
IFS=. read -r major minor release build <<<"$version"
[ $(( ${header[6]:-0} )) = $(( minor << 16 | major )) ] || fail "TYPELIB 1 is not version $major.$minor"

[ "$(grep -c '^1 VERSIONINFO$' <<<"$resources")" = 1 ] || fail "has no version resource (or more than one)"
[ "$(language_of '1 VERSIONINFO')" = "9,1" ] || fail "the version resource is not in English (United States)"
for field in "FILEVERSION $major, $minor, $release, $build" "PRODUCTVERSION $major, $minor, $release, $build" \
             'BLOCK "040904B0"' 'VALUE "Translation", 0x409, 1200' \
             "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
             "VALUE \"InternalName\", \"$name\"" "VALUE \"OriginalFilename\", \"$name.dll\"" \
             'VALUE "OLESelfRegister", ""'; do
  grep -qxF -- "$field" <<<"$(sed 's/^\s*//' <<<"$resources")" || fail "version resource lacks: $field"
done

if [ "$failures" = 0 ]; then
  echo "PASS: $name.dll ($machine, $version): exports, imports, type library, version resource"
else
  exit 1
fi
