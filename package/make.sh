#!/usr/bin/env bash
# The release: dist/QPUpload-N/ (x64/ and x86/ with the shipped libraries, release.txt listing them,
# install.cmd, uninstall.cmd, check.asp, INSTALL.md, README.md, LICENSE.txt, SHA256SUMS) and dist/QPUpload-N.zip
# of it, then the package checked; prints the zip's path (from ROOT) last.
#   make.sh ROOT TREE64 TREE32   (both trees built; the libraries and N come from cmake/release.cmake,
#   through TREE64's release.txt)
set -euo pipefail

root=$1 out=$2 out32=$3
manifest="$out/release.txt"
release=$(sed -n 's/^release //p' "$manifest")
[ -n "$release" ] || { echo "no release number in $manifest" >&2; exit 1; }
name="QPUpload-$release"
folder="$root/dist/$name"

assemble() {
  rm -rf "$folder" "$root/dist/$name.zip"
  mkdir -p "$folder/x64" "$folder/x86"
  local kind library version
  while read -r kind library version _; do
    case $kind in
      library) # without the debugging information of the build
        x86_64-w64-mingw32-strip --strip-debug -o "$folder/x64/$library.dll" "$out/bin/$library.dll"
        i686-w64-mingw32-strip --strip-debug -o "$folder/x86/$library.dll" "$out32/bin/$library.dll" ;;
      missing) echo "warning: $library is listed in cmake/release.cmake but not built: not in the package" >&2 ;;
    esac
  done <"$manifest"
  # Windows line ends for what an administrator opens or runs on the server; release.txt is the list
  # that install.cmd and uninstall.cmd go through: the release and the libraries it holds.
  grep -E '^(release|library) ' "$manifest" | sed 's/$/\r/' >"$folder/release.txt"
  local file
  for file in package/install.cmd package/uninstall.cmd package/check.asp INSTALL.md README.md LICENSE; do
    sed 's/\r*$/\r/' "$root/$file" >"$folder/$(basename "$file" | sed 's/^LICENSE$/LICENSE.txt/')"
  done
  (cd "$folder" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
  (cd "$root/dist" && zip -q -X -r "$name.zip" "$name")
}

# The package's own files against SHA256SUMS, and each library as a shipped file of its bitness.
check() {
  local status=0 kind library version
  (cd "$folder" && sha256sum --quiet -c SHA256SUMS) || status=1
  while read -r kind library version _; do
    [ "$kind" = library ] || continue
    bash "$root/tests/files/check_library_file.sh" "$folder/x64/$library.dll" pei-x86-64 "$version" \
      x86_64-w64-mingw32-objdump x86_64-w64-mingw32-windres >/dev/null || status=1
    bash "$root/tests/files/check_library_file.sh" "$folder/x86/$library.dll" pei-i386 "$version" \
      i686-w64-mingw32-objdump i686-w64-mingw32-windres >/dev/null || status=1
  done <"$manifest"
  [ $status = 0 ] || { echo "the package in $folder failed its checks" >&2; return 1; }
}

assemble
check
echo "dist/$name.zip"
