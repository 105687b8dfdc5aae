#!/usr/bin/env bash
# Serves examples/ with asphost.exe on a free port of 127.0.0.1 and posts a file of every byte
# value with curl to return_as_string.asp, which takes the upload back as a string and hands it to
# the store component: the page must name a new temporary file of that size, which it then deletes
# (the page owns it). That the store writes those very bytes is the codepage tests' part.
#   store_test.sh WINE ASPHOST_EXE EXAMPLES_DIR     (WINEPREFIX set, both DLLs registered in it)
set -u

wine=$1 asphost=$2 site=$3
. "$(dirname "$0")/server.sh"
require_curl

start_server "$wine" "$asphost" "$site"
{ for byte in $(seq 0 255); do printf "\\$(printf %03o "$byte")"; done; head -c 2000 /dev/urandom; } >"$work/bytes"
code=$(curl -s --max-time 30 -o "$work/body" -w '%{http_code}' -F "upload=@$work/bytes;filename=bytes.png" \
       "$url/return_as_string.asp")
[ "$code" = 200 ] || fail "the upload answered $code"
path=$(sed -n 's|.*<code id="path">\(.*\)</code>.*|\1|p' "$work/body" | sed 's/&amp;/\&/g')
if [ -z "$path" ]; then
  fail "the page names no temporary file: $(tr -d '\r' <"$work/body" | grep -A3 'id="answer"')"
else
  stored=$("$wine" winepath -u "$path" 2>/dev/null </dev/null)
  size=$(sed -n 's|.*<span id="size">\([0-9]*\)</span>.*|\1|p' "$work/body")
  [ "$size" = "$(stat -c %s "$work/bytes")" ] || fail "the page gives the temporary file's size as '$size'"
  [ -e "$stored" ] && { fail "the page left its temporary file $path"; rm -f "$stored"; }
fi

# A POST with an empty body is answered with the form alone.
code=$(curl -s --max-time 30 -o "$work/body" -w '%{http_code}' -X POST -H "Content-Length: 0" "$url/return_as_string.asp")
[ "$code" = 200 ] && grep -q 'enctype="multipart/form-data"' "$work/body" && ! grep -q 'id="answer"' "$work/body" ||
  fail "an empty POST answered $code: $(tr -d '\r' <"$work/body" | head -5)"

if [ "$failures" = 0 ]; then
  echo "PASS: the store component keeps the upload in $path"
else
  echo "--- server log"; cat "$work/log" "$work/errors"
  exit 1
fi
