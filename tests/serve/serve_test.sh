#!/usr/bin/env bash
# Serves the example site with asphost.exe on a free port of 127.0.0.1 and checks what a browser
# would get: the form, an upload stored byte for byte under C:\uploads\incoming with the comment
# shown HTML-encoded, a refused extension stored nowhere, a body over the component's limit
# reaching it, no way out of the site, and a script error reported at its page line.
#   serve_test.sh WINE ASPHOST_EXE SITE_DIR     (WINEPREFIX set, the DLLs registered in it)
set -u

wine=$1 asphost=$2 site=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
windows_path() { echo "Z:${1//\//\\}"; }

[ -n "${WINEPREFIX:-}" ] || { echo "FAIL: WINEPREFIX is not set (run through ./dev test)"; exit 1; }
command -v curl >/dev/null || { echo "FAIL: curl is not installed (./dev setup installs it)"; exit 1; }
incoming="$WINEPREFIX/drive_c/uploads/incoming"
mkdir -p "$incoming"
rm -f "$incoming/notes.txt" "$incoming/shell.asp"

work=$(mktemp -d)
server=
stop() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap stop EXIT

# Port 0: the server takes a free port and says which.
"$wine" "$asphost" serve "$(windows_path "$site")" --port 0 >"$work/log" 2>"$work/errors" </dev/null &
server=$!
port=
for _ in $(seq 300); do
  port=$(sed -n 's|^asphost: serving .* on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/log")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "FAIL: the server did not start"; cat "$work/log" "$work/errors"; exit 1
fi
url="http://127.0.0.1:$port"
for _ in $(seq 300); do
  curl -s --max-time 5 -o /dev/null "$url/form.html" && break
  sleep 0.1
done

# status URL [curl options...]: prints the HTTP status, leaves the body in $work/body
status() { local target=$1; shift; curl -s --max-time 30 -o "$work/body" -w '%{http_code}' "$@" "$target"; }
body_has() { grep -qF -- "$1" "$work/body"; }

# The form, as it is on disk.
[ "$(status "$url/form.html")" = 200 ] || fail "GET /form.html is not 200"
cmp -s "$work/body" "$site/form.html" || fail "GET /form.html does not serve the file"

# An upload: stored with its exact bytes, the comment shown encoded.
printf 'Notes for the test.\r\nBytes: \x00\x01\x7f\x80\xff\r\n--not-a-boundary\r\nend' >"$work/notes.txt"
code=$(status "$url/receive.asp" -F "upload=@$work/notes.txt;filename=notes.txt" -F "comment=hello <b>")
[ "$code" = 200 ] || fail "the upload answered $code"
body_has "Stored as notes.txt." || fail "the upload's answer does not say 'Stored as notes.txt.'"
body_has "Comment: hello &lt;b&gt;" || fail "the comment is not shown HTML-encoded"
body_has "hello <b>" && fail "the comment is shown unencoded"
cmp -s "$work/notes.txt" "$incoming/notes.txt" || fail "C:\\uploads\\incoming\\notes.txt does not hold the bytes sent"

# A refused extension: the component's fragment, nothing stored.
cp "$work/notes.txt" "$work/shell.asp"
status "$url/receive.asp" -F "upload=@$work/shell.asp;filename=shell.asp" -F "comment=x" >/dev/null
body_has "extension asp is not allowed" || fail "shell.asp is not refused with the extension fragment"
body_has "Stored as" && fail "shell.asp is reported stored"
[ -e "$incoming/shell.asp" ] && fail "shell.asp was stored"

# A body over the component's 512000 bytes reaches it, and it refuses it with its own fragment.
head -c 600000 /dev/zero | tr '\0' 'x' >"$work/large.txt"
status "$url/receive.asp" -F "upload=@$work/large.txt;filename=large.txt" >/dev/null
body_has "greater than 500K" || fail "a body over 512000 bytes does not get the component's size fragment"

# No way out of the site.
for target in "/../form.html" "/%2e%2e/form.html" "/..%5cform.html" "/receive.asp." "/C:/windows/win.ini"; do
  code=$(status "$url$target" --path-as-is)
  [ "$code" = 403 ] || [ "$code" = 404 ] || fail "GET $target answered $code"
done

# One log line per request.
grep -q '^POST /receive.asp 200$' "$work/log" || fail "no log line for the upload"
grep -q '^GET /../form.html 40[34]$' "$work/log" || fail "no log line for the refused path"

# A script error is a 500 naming the page's line, past literal lines and a block If.
printf '<%%@ Language=VBScript %%>\r\n<html>\r\n<%% Dim n\r\nn = 0 %%>\r\n<%% If n = 0 Then %%>\r\n<p>"quoted"</p>\r\n<%% Err.Raise 5 %%>\r\n<%% End If %%>\r\n' >"$work/broken.asp"
"$wine" "$asphost" run "$(windows_path "$work/broken.asp")" >"$work/body" 2>/dev/null </dev/null &&
  fail "a page with a script error ran successfully"
body_has "/broken.asp, line 7" || fail "the script error is not reported at line 7: $(tr -d '\r' <"$work/body")"

if [ "$failures" = 0 ]; then
  echo "PASS: asphost serves the example site ($url)"
else
  echo "--- server log"; cat "$work/log" "$work/errors"
  echo "FAIL: $failures check(s) failed"
  exit 1
fi
