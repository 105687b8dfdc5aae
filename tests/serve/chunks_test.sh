#!/usr/bin/env bash
# The chunked example page on two page hosts at once, one folder of pieces for both, as the
# processes of a web garden share it: pieces of two uploads shuffled between the hosts, six at a
# time, a few twice (tests/serve/chunks_client.py). Each file comes out whole, once, and the folder
# of the pieces keeps nothing of them.
#   chunks_test.sh WINE ASPHOST_EXE EXAMPLE_DIR     (WINEPREFIX set, the DLLs registered in it)
set -u

wine=$1 asphost=$2 example=$3
here=$(dirname "$0")
. "$here/server.sh"
command -v python3 >/dev/null || { echo "FAIL: python3 is not installed (./dev setup installs it)"; exit 1; }

# The page keeps its folders beside the site's root: here in the scratch folder.
mkdir -p "$work/site" "$work/build"
cp "$example/default.asp" "$work/site/"
start_server "$wine" "$asphost" "$work/site" --max-body 2097152
first_url=$url first_server=$server
mv "$work/log" "$work/log-first"; mv "$work/errors" "$work/errors-first"
trap 'kill "$first_server" 2>/dev/null; wait "$first_server" 2>/dev/null; finish' EXIT
start_server "$wine" "$asphost" "$work/site" --max-body 2097152

mkdir -p "$work/originals"
python3 "$here/chunks_client.py" "$first_url/default.asp" "$url/default.asp" "$work/originals" >"$work/client" ||
  failures=$((failures + 1))
grep FAIL "$work/client"
saved="$work/build/uploads/chunked"
for name in garden.bin flowed.bin; do
  cmp -s "$work/originals/$name" "$saved/$name" || fail "$name is not saved whole"
done
[ "$(ls "$saved" | wc -l)" = 2 ] || fail "the saved folder holds $(ls "$saved")"
left=$(ls -A "$work/build/uploads/pieces" | grep -v '^pieces.sweep$')
[ -z "$left" ] || fail "the folder of the pieces keeps $left"

if [ $failures != 0 ]; then
  echo "--- first host"; cat "$work/log-first" "$work/errors-first"
  echo "--- second host"; cat "$work/log" "$work/errors"
  exit 1
fi
echo "PASS: two hosts on one folder of pieces assemble two interleaved uploads whole"
