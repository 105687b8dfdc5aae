#!/usr/bin/env bash
# The form library on the page host, posted to by curl: repeated fields, an input left empty, a
# body over MaxBodySize, a body that is not multipart and a malformed one. Each is answered as it
# should be, every file saved exactly, and no temporary file is ever left.
#   form_curl_test.sh WINE ASPHOST_EXE SITE_DIR     (WINEPREFIX set, the DLLs registered in it)
set -u

wine=$1 asphost=$2 site=$3
. "$(dirname "$0")/server.sh"
require_curl

mkdir -p "$work/saved" "$work/temp"
page="/receive.asp?to=$(encoded "$work/saved")&temp=$(encoded "$work/temp")"
start_server "$wine" "$asphost" "$site" --max-body 2000000

post() { curl -s --max-time 60 -o "$work/body" -w '%{http_code}' "$@"; }
body_has() { grep -qF -- "$1" "$work/body"; }
no_temporary_file() { [ -z "$(ls -A "$work/temp")" ] || fail "$1: a temporary file is left: $(ls "$work/temp")"; }

# Repeated fields and several files, curl's own encoding of each part.
head -c 100000 /dev/urandom >"$work/one.bin"
printf 'plain text\r\n--not the boundary\r\n' >"$work/two.txt"
code=$(post "$url$page" -F tag=red -F tag=green -F tag= -F "title=a <b>title</b>" \
            -F "up=@$work/one.bin;type=application/octet-stream" -F "up=@$work/two.txt;type=text/plain")
[ "$code" = 200 ] || fail "the upload answered $code"
body_has '<p class="field">tag|3|red, green, </p>' || fail "the repeated field is not given whole: $(cat "$work/body")"
body_has '<p class="field">title|1|a &#60;b&#62;title&#60;/b&#62;</p>' || fail "the title is not given"
body_has '<p class="file">up|one.bin|100000|application/octet-stream|one.bin</p>' || fail "one.bin is not listed"
body_has '<p class="file">up|two.txt|32|text/plain|two.txt</p>' || fail "two.txt is not listed"
cmp -s "$work/one.bin" "$work/saved/one.bin" || fail "one.bin is not saved byte for byte"
cmp -s "$work/two.txt" "$work/saved/two.txt" || fail "two.txt is not saved byte for byte"
no_temporary_file "the upload"

# The same file again: saved beside the first under the next free name.
code=$(post "$url$page" -F "up=@$work/two.txt;type=text/plain")
body_has '<p class="file">up|two.txt|32|text/plain|two (2).txt</p>' || fail "the second two.txt is not saved as 'two (2).txt'"
cmp -s "$work/two.txt" "$work/saved/two (2).txt" || fail "two (2).txt is not the bytes sent"

# A file input left empty, as browsers send it: no file, and the other parts as sent.
boundary=----curlEmptyInput9f3
printf -- '--%s\r\nContent-Disposition: form-data; name="note"\r\n\r\nkept\r\n--%s\r\nContent-Disposition: form-data; name="up"; filename=""\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--%s--\r\n' \
  "$boundary" "$boundary" "$boundary" >"$work/empty-input"
code=$(post "$url$page" -H "Content-Type: multipart/form-data; boundary=$boundary" --data-binary "@$work/empty-input")
[ "$code" = 200 ] || fail "the empty input answered $code"
body_has '<p class="field">note|1|kept</p>' && body_has '<p id="count">0</p>' || fail "an empty file input is taken for a file: $(cat "$work/body")"

# Refusals, each with its error and nothing left: over MaxBodySize (before any reading), not
# multipart, a body cut before its closing delimiter, a file over MaxFileSize.
head -c 5000 /dev/zero | tr '\0' 'x' >"$work/five.txt"
head -c "$(( $(stat -c %s "$work/empty-input") - 8 ))" "$work/empty-input" >"$work/cut"
cases=(
  "over MaxBodySize|&maxbody=1000|-F|up=@$work/five.txt|32001|is larger than MaxBodySize (1000 bytes)"
  "not multipart||-d|a=b|32002|not a form posted as multipart/form-data"
  "a malformed body||--data-binary|@$work/cut|32003|Malformed request body"
  "over MaxFileSize|&maxfile=4999|-F|up=@$work/five.txt|32007|is larger than MaxFileSize (4999 bytes)"
)
for case in "${cases[@]}"; do
  IFS='|' read -r what query option data number text <<<"$case"
  before=$(ls "$work/saved" | wc -l)
  type=()
  [ "$option" = --data-binary ] && type=(-H "Content-Type: multipart/form-data; boundary=$boundary")
  code=$(post "$url$page$query" "${type[@]}" "$option" "$data")
  [ "$code" = 200 ] || fail "$what: answered $code"
  body_has "<p id=\"error\">$number|" || fail "$what: not error $number: $(cat "$work/body")"
  body_has "$text" || fail "$what: the description lacks '$text'"
  [ "$(ls "$work/saved" | wc -l)" = "$before" ] || fail "$what: a file was saved"
  no_temporary_file "$what"
done

if [ "$failures" = 0 ]; then
  echo "PASS: the form library answers curl's posts ($url)"
else
  echo "--- server log"; cat "$work/log" "$work/errors"
  echo "FAIL: $failures check(s) failed"
  exit 1
fi
